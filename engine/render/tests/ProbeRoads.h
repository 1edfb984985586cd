// The harness's render roads for the picture-comparing render tests: a page
// drawn by `pdfprobe render` on its default and device-context canvases and
// by `render-file` on the default and cairo renderers, each read back grey
// or in colour.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/render/tests/GreyPicture.h"
#include "engine/render/tests/PeerPages.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace rendertest {

// Runs the probe executable once per canvas and once per renderer, reads the picture each run
// leaves on disk and hands it to the caller's callback under a label naming the road. The grey and
// the colour function make the same four runs in the same order. A bad exit status or an
// unreadable picture is recorded as a test failure without stopping the loop, so the other roads
// still run. Output files are told apart only by Name and the canvas or renderer, so each page
// rendered into one Dir needs its own Name.
inline bool ReadBMP(const std::filesystem::path& Path, Grey& Out) {
  plat::TMemoryStream s;
  s.SetBytes(testsupport::ReadFile(Path.string()));
  plat::TBitmap b;
  try {
    b.LoadFromStream(s);
  } catch (const std::exception&) {
    // Out is still untouched here, so a failed load leaves the caller's picture as it was.
    return false;
  }
  Out = FromBitmap(b);
  return Out.W > 0;
}

// Page 1 of Pdf at 72 dpi through each probe road, written under Dir with
// Name in the file names; Check gets the road's name and its picture.
inline void ProbeRenderRoads(const std::filesystem::path& Pdf, const std::filesystem::path& Dir,
                             const std::string& Name,
                             const std::function<void(const std::string&, const Grey&)>& Check) {
  // The std::string loop variable lets the label be joined with +, which two plain literals would
  // not allow.
  for (const std::string canvas : {"gdiplus", "gdi"}) {
    const std::filesystem::path out = Dir / (Name + "_" + canvas + ".ppm");
    const auto r =
        testsupport::RunProcess({PDFPROBE_EXE, "render", Pdf.string(), "1", "72", out.string(), "--canvas", canvas});
    EXPECT_EQ(r.status, 0) << canvas << ": " << r.out;
    Grey g;
    // The picture lives for one pass of the loop, so Check must copy whatever it wants to keep.
    if (ReadPPM(out, g)) Check("pdfprobe render --canvas " + canvas, g);
    else ADD_FAILURE() << "no page from pdfprobe render --canvas " << canvas;
  }
  for (const std::string renderer : {"default", "cairo"}) {
    const std::filesystem::path pattern = Dir / (Name + "_" + renderer + "_%d.bmp");
    const auto r = testsupport::RunProcess({PDFPROBE_EXE, "render-file", Pdf.string(), "1", "72", pattern.string(),
                                            "--format", "bmp", "--renderer", renderer, "--jobs", "1"});
    EXPECT_EQ(r.status, 0) << renderer << ": " << r.out;
    Grey g;
    // The probe puts the page number in place of %d: Name "hue" with cairo gives the pattern
    // hue_cairo_%d.bmp and the file hue_cairo_1.bmp.
    if (ReadBMP(Dir / (Name + "_" + renderer + "_1.bmp"), g)) Check("pdfprobe render-file --renderer " + renderer, g);
    else ADD_FAILURE() << "no page from pdfprobe render-file --renderer " << renderer;
  }
}

// As ProbeRenderRoads, the pictures in colour.
inline void ProbeColourRoads(const std::filesystem::path& Pdf, const std::filesystem::path& Dir,
                             const std::string& Name,
                             const std::function<void(const std::string&, const peerpages::Colour&)>& Check) {
  for (const std::string canvas : {"gdiplus", "gdi"}) {
    // These are the names the grey function uses too, so calling both with one Dir and Name
    // overwrites the first call's files.
    const std::filesystem::path out = Dir / (Name + "_" + canvas + ".ppm");
    const auto r =
        testsupport::RunProcess({PDFPROBE_EXE, "render", Pdf.string(), "1", "72", out.string(), "--canvas", canvas});
    EXPECT_EQ(r.status, 0) << canvas << ": " << r.out;
    peerpages::Colour c;
    if (peerpages::ReadPPM(out, c)) Check("pdfprobe render --canvas " + canvas, c);
    else ADD_FAILURE() << "no page from pdfprobe render --canvas " << canvas;
  }
  for (const std::string renderer : {"default", "cairo"}) {
    const std::filesystem::path pattern = Dir / (Name + "_" + renderer + "_%d.bmp");
    const auto r = testsupport::RunProcess({PDFPROBE_EXE, "render-file", Pdf.string(), "1", "72", pattern.string(),
                                            "--format", "bmp", "--renderer", renderer, "--jobs", "1"});
    EXPECT_EQ(r.status, 0) << renderer << ": " << r.out;
    plat::TMemoryStream s;
    s.SetBytes(testsupport::ReadFile((Dir / (Name + "_" + renderer + "_1.bmp")).string()));
    plat::TBitmap b;
    // A load that throws only clears this flag, so it ends in the same failure message as an empty
    // bitmap.
    bool read = true;
    try {
      b.LoadFromStream(s);
    } catch (const std::exception&) {
      read = false;
    }
    if (read && b.Width() > 0) Check("pdfprobe render-file --renderer " + renderer, peerpages::ColourOf(b));
    else ADD_FAILURE() << "no page from pdfprobe render-file --renderer " << renderer;
  }
}

}  // namespace rendertest
