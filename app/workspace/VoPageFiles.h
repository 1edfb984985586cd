// Pages whose bytes lie in files of the temporary folder: a cleaner of that
// folder may remove such a file or cut it short while the row lives. The
// file a page was read from is remembered as it was when read, so a lost
// page is read from it again while it is unchanged; pages that cannot be
// read again are named to the user.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "VoSaveUnit.h"

namespace app {

class TVoLiner;
class TVoThumbnail;

// Reading (the number a row's reading of its file gives its pages) came
// from File, which was as Stamp says before it was read.
void RememberReading(uint64_t Reading, const std::string& File, const TVoFileStamp& Stamp);

// Pages of a document that can no longer be read; the message names them
// and says why.
class EVoPagesLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes every page of Pages (of Row) readable before a job reads them: a
// page document whose file went or was cut short is copied again from the
// file its reading came from, when that file is unchanged since it was
// read, and a lost thumbnail is drawn again from the page's document. Raises
// EVoPagesLost naming the pages (their numbers in Row) that cannot be read
// again, and nothing is changed for them.
void RecoverLostPages(const TVoLiner* Row, const std::vector<TVoThumbnail*>& Pages);

}  // namespace app
