// Inline images of content streams: BI, key-value pairs, ID, the raw data,
// EI. ParseInlineImage reads one into a record, finding the end of the data
// by the data's own structure where it can (JPEG markers, the ASCII85 end,
// the end of a zlib stream, the expected byte count);
// TPDFImageDecoder::LoadInlineImage then decodes the record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/CorvaneObjects.h"
#include "engine/render/CorvaneRenderServices.h"

namespace engine {

struct TPDFInlineImage {
  int32_t Width = 0, Height = 0, BitsPerComponent = 0;  // 0 when absent
  // Colour-space text: a device name without "/" ("DeviceGray"), a name of
  // the resources' ColorSpace dictionary ("/CS0"), an array text, or for a
  // named Indexed space the array "[ /Indexed /base hival (lookup) ]".
  std::string ColorSpace;
  // The resources' value of a named colour space when the parser found it,
  // else null; the caller may put the resolved ColorSpace resource here
  // before loading (not owned).
  TPDFObject* ColorSpaceObject = nullptr;
  std::string Filter;       // name or array text, abbreviations expanded
  std::string DecodeParms;  // always an array text
  std::string Data;
  // 0-based content positions: the first data byte, and the end of the
  // data (exclusive; the white space before EI belongs to the data).
  int32_t DataStart = 0, DataEnd = 0;
  bool ImageMask = false;
  std::string Decode;  // array text as written, tokens joined by blanks
};

// The full name of an abbreviated inline-image name token ("/G" gives
// "/DeviceGray", "/Fl" "/FlateDecode"); any other token unchanged. Only a
// whole token is expanded.
std::string ExpandInlineAbbreviation(std::string_view Token);

// Reads the keys of the inline image that start at Position (just after
// BI) into Image, up to ID; true when ID was found, Position then at the
// first data byte (the white-space byte after ID passed over). Otherwise
// Position is at the end of Content.
bool ParseInlineImageKeys(std::string_view Content, size_t& Position, TPDFInlineImage& Image,
                          const TRendererResolveEvent& Lookup, TPDFDictionary* Resources);

// Bytes of samples an image without filters reads: its rows of Width x
// components x bits, rounded up to whole bytes; -1 for data with filters.
// Exact: -1 also where the count is not known for sure (a colour space
// named in the resources, a missing size or depth); otherwise such a space
// counts one component, which gives the least count the data holds.
double InlineImageSampleBytes(const TPDFInlineImage& Image, bool Exact);

// Parses the inline image whose keys start at Position (just after BI) into
// Image and moves Position past its EI. True when the data and EI were
// found; otherwise Image holds the keys read so far and no data, and
// Position is at the end of Content. Data holds what the picture reads:
// samples without filters end with the expected byte count, a zlib stream
// with its end; anything between that and EI is passed over. Lookup
// (resolving references of Resources) and Resources may be empty / null. A
// name that the resources do not resolve stays in ColorSpace as written
// ("/CS0"). Final: the content ends where Content does; otherwise data
// whose own structure (JPEG markers, the ASCII85 end, the zlib stream, the
// expected byte count) runs into the end of Content is not ended at an EI
// found inside it: the parse fails, so that the caller can try again with
// more content.
bool ParseInlineImage(std::string_view Content, size_t& Position, TPDFInlineImage& Image,
                      const TRendererResolveEvent& Lookup, TPDFDictionary* Resources, bool Final = true);

}  // namespace engine
