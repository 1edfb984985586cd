// The export dialog's answer turned into a name and a format: a typed
// extension decides, TIFF follows the chosen filter, an unknown extension is
// refused, and a name without one takes the chosen filter's extension. The
// dialogs start from the bare name and list each filter's masks once.
#include <gtest/gtest.h>

#include "VoImagesUnit.h"
#include "VoSaveDialogs.h"
#include "VoSaveUnit.h"

using namespace app;

namespace {

// Replaces the platform's file dialog with a prepared answer to check how the program turns a
// chosen name and filter into a path and a format. A test sets File and Index, hands the object to
// SetDialogDriver and calls the asking function; Filter and Start then hold what the dialog was
// given. Ownership passes with the hand-over, and installing a null driver at the end removes the
// last one.
class TAnswer : public plat::TDialogDriver {
 public:
  std::string File;
  // Counted from 1, in the order of the filter list: 1 is PDF and 3 is PNG in the export dialog.
  int32_t Index = 1;
  std::string Filter;
  std::string Start;
  plat::TFileDialogAnswer RunFileDialog(const plat::TFileDialogRequest& R) override {
    Start = R.FileName;
    // The descriptions are appended and never cleared, so each call under test gets a fresh
    // object.
    for (const auto& f : R.Filters) Filter += f.Description + ";";
    plat::TFileDialogAnswer a;
    // An empty File plays the user who cancels.
    a.Accepted = !File.empty();
    a.Files = {File};
    a.FilterIndex = Index;
    return a;
  }
  bool RunColorDialog(plat::TColor&) override { return false; }
};

TEST(ExportDialog, MapsTheChosenNameAndFilterToAFormat) {
  struct Case {
    const char* File;
    int32_t Index;
    const char* Name;
    int Format;
  } cases[] = {
      {"/d/photo.jpeg", 1, "/d/photo.jpeg", efJPEG}, {"/d/a.JPG", 1, "/d/a.JPG", efJPEG},
      {"/d/s.tiff", 5, "/d/s.tiff", efTIFF},         {"/d/s.tif", 6, "/d/s.tif", efMultiTIFF},
      {"/d/s.tif", 1, "/d/s.tif", efMultiTIFF},      {"/d/b.bmp", 3, "/d/b.bmp", efBMP},
      {"/d/doc.PDF", 2, "/d/doc.PDF", efPDF},        {"/d/noext", 3, "/d/noext.png", efPNG},
      {"/d/p.png  ", 1, "/d/p.png", efPNG},        {"/d/scan", 5, "/d/scan.tif", efTIFF},
      {"/d/scan", 6, "/d/scan.tif", efMultiTIFF},   {"/d/noext", 1, "/d/noext.pdf", efPDF},
  };
  // In the table, /d/noext with filter 3 becomes /d/noext.png, while /d/doc.PDF stays PDF although
  // filter 2 was chosen. The ending .tif alone cannot tell the two TIFF formats apart: filter 5
  // gives single page, and filters 6 and 1 give multi page. Blanks after a name are cut off.
  for (const Case& c : cases) {
    auto driver = std::make_unique<TAnswer>();
    driver->File = c.File;
    driver->Index = c.Index;
    // Kept because the move below empties driver; it stays valid until another driver is
    // installed.
    TAnswer* d = driver.get();
    plat::SetDialogDriver(std::move(driver));
    uint8_t format = 255;
    std::string name = "/d/x.pdf";
    ASSERT_TRUE(AskExportFileName(nullptr, nullptr, format, name)) << c.File;
    EXPECT_EQ(name, c.Name) << c.File;
    EXPECT_EQ(format, c.Format) << c.File;
    EXPECT_NE(d->Filter.find("Single Page TIFF Image File"), std::string::npos) << d->Filter;
    EXPECT_EQ(d->Filter.find("Targa"), std::string::npos);
    // The export dialog drops both folder and extension from /d/x.pdf, since the extension depends
    // on the format still to be chosen. The save dialog, tested further down, keeps the extension.
    EXPECT_EQ(d->Start, "x");
  }
  auto driver = std::make_unique<TAnswer>();
  driver->File = "/d/notes.txt";
  plat::SetDialogDriver(std::move(driver));
  uint8_t format = 0;
  std::string name;
  // The extension .txt belongs to no format, and the call throws instead of falling back to the
  // chosen filter.
  EXPECT_THROW(AskExportFileName(nullptr, nullptr, format, name), EVoSaveError);
  plat::SetDialogDriver(std::make_unique<TAnswer>());
  EXPECT_FALSE(AskExportFileName(nullptr, nullptr, format, name));
  plat::SetDialogDriver(nullptr);
}

TEST(FileDialogs, TheSaveDialogStartsFromTheBareName) {
  auto driver = std::make_unique<TAnswer>();
  driver->File = "/e/new.pdf";
  TAnswer* d = driver.get();
  plat::SetDialogDriver(std::move(driver));
  std::string name = "/home/u/docs/report.pdf";
  ASSERT_TRUE(AskSaveFileName(nullptr, nullptr, name));
  EXPECT_EQ(d->Start, "report.pdf");
  EXPECT_EQ(name, "/e/new.pdf");
  plat::SetDialogDriver(nullptr);
}

TEST(FileDialogs, FiltersListTheirMasksOnceAndThePicturesFilterTakesTiff) {
  std::vector<std::string> shown;
  // The six export filters come first and the five picture filters after them, which gives the
  // eleven expected lines.
  for (const char* filter : {kExportFilter, kPicturesFilter})
    for (const auto& f : plat::ParseFilter(filter)) shown.push_back(plat::FilterDisplayText(f));
  const std::vector<std::string> expected = {
      "Portable Document Format (*.pdf)",
      "Bitmaps (*.bmp)",
      "Portable Network Graphics (*.png)",
      "JPEG Image File (*.jpg)",
      "Single Page TIFF Image File (*.tif)",
      "Multi Page TIFF Image File (*.tif)",
      "All (*.png *.jpg *.jpeg *.bmp *.tif *.tiff)",
      "Bitmaps (*.bmp)",
      "Portable Network Graphics (*.png)",
      "JPEG Image File (*.jpg *.jpeg)",
      "TIFF Image File (*.tif *.tiff)",
  };
  EXPECT_EQ(shown, expected);
  // A description without masks of its own, or with words in brackets.
  EXPECT_EQ(plat::FilterDisplayText({"Text (old)", {"*.txt"}}), "Text (old) (*.txt)");
}

}  // namespace
