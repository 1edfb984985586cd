#include "app/editor/PDFApplyUnit.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "app/editor/PDFViewLayers.h"
#include "app/foundation/HmvPDFToolsUnit.h"
#include "app/foundation/SimplePDF.h"
#include "app/foundation/VoUtilsServices.h"
#include "app/foundation/VoUtilsUnit.h"
#include "platform/PlatDateTime.h"
#include "platform/PlatFontRuns.h"
#include "platform/PlatImageProc.h"
#include "platform/PlatShaping.h"
#include "platform/PlatText.h"

namespace app {

namespace {

// A point of the displayed page (points from its top-left corner, y down)
// in user space.
void MapPoint(const TPageFrame& F, double Dx, double Dy, double& X, double& Y) {
  switch (F.Rotation) {
    case 90:
      X = F.Left + Dy;
      Y = F.Bottom + Dx;
      break;
    case 180:
      X = F.Left + F.Width - Dx;
      Y = F.Bottom + Dy;
      break;
    case 270:
      X = F.Left + F.Width - Dy;
      Y = F.Bottom + F.Height - Dx;
      break;
    default:
      X = F.Left + Dx;
      Y = F.Bottom + F.Height - Dy;
      break;
  }
}

void ColorParts(plat::TColor C, double& R, double& G, double& B) {
  R = (C & 0xFF) / 255.0;
  G = ((C >> 8) & 0xFF) / 255.0;
  B = ((C >> 16) & 0xFF) / 255.0;
}

// An object that cannot be written into the page, with the reason in the
// user's language (empty when there is none to tell).
struct EObjectNotWritten : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowPictureUnreadable() {
  throw EObjectNotWritten(GetNLSText(88, "The picture cannot be read."));
}

struct TempFile {
  std::string Name;
  ~TempFile() {
    std::error_code ec;
    if (!Name.empty()) std::filesystem::remove(Name, ec);
  }
};

// Draws a picture file of W x H points whose upper-left corner is the
// displayed point Dx, Dy (points from the shown page's top-left corner),
// upright as shown: on a turned page the picture is turned with it. The
// image is released whatever happens.
void DrawPicture(engine::TCorvane& Facade, const TPageFrame& Frame, const std::string& File, uint8_t Alpha,
                 double Dx, double Dy, double W, double H) {
  Facade.SetUnits(engine::kUnitPoints);
  // A photo that its Exif orientation turns or mirrors is drawn from an
  // upright copy, as the editor shows it.
  TempFile upright;
  if (const int32_t orientation = PictureFileOrientation(plat::Utf8ToUtf16(File)); orientation != 1) {
    plat::TBitmap picture;
    try {
      LoadUprightPictureFile(plat::Utf8ToUtf16(File), picture, false);
      upright.Name = TempFolder + "Upright." + GetTimeStamp() + ".png";
      plat::imageproc::SavePNG(picture, plat::Utf8ToUtf16(upright.Name), false);
    } catch (const std::exception&) {
      ThrowPictureUnreadable();
    }
  }
  const std::string& source = upright.Name.empty() ? File : upright.Name;
  const int32_t image = Facade.AddImageFromFile(plat::Utf8ToUtf16(source), engine::kImageOptionApplication);
  if (image == 0) ThrowPictureUnreadable();
  try {
    Facade.SetTransparency(Alpha);
    double x, y;
    MapPoint(Frame, Dx, Dy, x, y);
    if (Facade.DrawSelectedImage(x, y, W, H, Frame.Rotation) != 1) ThrowPictureUnreadable();
  } catch (...) {
    Facade.ReleaseImage(image);
    throw;
  }
  Facade.ReleaseImage(image);
}

// The engine's fonts of one apply: each face, style and code page is added
// to the page's document once. The glyphs drawn are embedded (a subset of
// the font), so the page looks the same wherever it is opened and an
// archive (PDF/A) keeps every font embedded; a one-byte font whose licence
// forbids embedding is only named, as before. Raised, naming the face,
// when the engine cannot reference a font.
class TApplyFonts {
 public:
  explicit TApplyFonts(engine::TCorvane& Facade) : facade_(Facade) {}

  int32_t Handle(const std::u16string& EngineName, const std::string& Shown, bool TwoByte) {
    if (auto it = handles_.find(EngineName); it != handles_.end()) return it->second;
    int32_t font = facade_.AddFontByName(EngineName, engine::kFontOptionEmbedSubset);
    // A two-byte font only draws with its program embedded.
    if (font == 0 && !TwoByte) font = facade_.AddFontByName(EngineName, 0);
    if (font == 0) throw EObjectNotWritten(GetNLSText(89, "The font \"%1\" cannot be used in the page.", {Shown}));
    handles_[EngineName] = font;
    return font;
  }

 private:
  engine::TCorvane& facade_;
  std::map<std::u16string, int32_t> handles_;
};

// The style and code-page suffixes of an engine font name for a face
// (UTF-16): text within the code page goes into the one-byte font of the
// system's code page, as it always has; other text into a font of two-byte
// glyph codes (code page 1200, Unicode) of the face that holds it.
std::u16string EngineFontNameOf(std::u16string Face, bool Bold, bool Italic, bool Unicode) {
  if (Bold && Italic) Face += u" [BoldItalic]";
  else if (Bold) Face += u" [Bold]";
  else if (Italic) Face += u" [Italic]";
  return Face + (Unicode ? std::u16string(u" {1200}") : FontCodePageSuffix);
}

bool InCodePage(char16_t C) {
  uint8_t byte = 0;
  return plat::WideCharToAnsi(C, byte);
}

// A piece of a text line drawn with one engine font; a shaped piece (one
// that HarfBuzz's shaping changes, or that runs right to left) from its
// shaped glyphs; a kerned piece of the code page by its characters' codes,
// each placed at its shaped advance (Advances, in ems).
struct TTextPiece {
  int32_t Font = 0;
  std::u16string Text;
  bool Shaped = false;
  bool RightToLeft = false;
  std::vector<double> Advances;
};

// The lines of a content text cut into pieces by the font that draws
// them, in the order they are shown: the object's face where it holds the
// characters, else the installed face that does (as the editor shows
// them); each line in reading order, its direction that of its first
// strong character. A piece of the code page in the face's one-byte font,
// as always (a kerned one placed as shaped), a piece with any other
// character in its two-byte font, and a piece whose glyphs shaping changes
// in its two-byte font by glyph. Every font is referenced before anything
// is drawn, so an object is written whole or not at all.
std::vector<std::vector<TTextPiece>> LayOutLines(TApplyFonts& Fonts, const std::string& Name, int16_t Size,
                                                 bool Bold, bool Italic, const std::u16string& Content) {
  TPropFont own;
  own.Name = Name;
  own.Bold = Bold;
  own.Italic = Italic;
  const plat::TFont font = ObjectFont(own, std::max<int32_t>(Size, 1));
  std::vector<std::vector<TTextPiece>> lines;
  for (const std::u16string& line : ContentLines(Content)) {
    std::vector<TTextPiece>& pieces = lines.emplace_back();
    const std::vector<plat::TLinePiece> runs = plat::LayOutLine(font, line);
    // Faces with characters outside the code page on this line: their
    // kerned pieces join them in the two-byte font.
    std::set<std::string> twoByteFaces;
    for (const plat::TLinePiece& run : runs)
      for (size_t i = run.Start; i < run.Start + run.Length; ++i)
        if (!InCodePage(line[i])) twoByteFaces.insert(run.Family);
    for (const plat::TLinePiece& run : runs) {
      const std::u16string face = run.Family.empty() ? plat::AnsiToWide(Name) : plat::Utf8ToUtf16(run.Family);
      const std::string shown = run.Family.empty() ? plat::Utf8ToAnsi(font.Name) : plat::Utf8ToAnsi(run.Family);
      const std::u16string part = line.substr(run.Start, run.Length);
      bool codePage = true;
      for (char16_t c : part) codePage = codePage && InCodePage(c);
      // Kerned pairs of the code page: the characters' own glyphs, placed
      // at HarfBuzz's advances.
      std::vector<double> advances;
      if (run.Shaped && run.OwnGlyphs && !twoByteFaces.count(run.Family)) {
        std::vector<plat::TShapedGlyph> glyphs;
        if (plat::ShapeText(plat::RunFont(font, run.Family), part, false, glyphs) && glyphs.size() == part.size())
          for (const plat::TShapedGlyph& g : glyphs) advances.push_back(g.XAdvance);
      }
      const bool shaped = run.Shaped && advances.empty();
      const bool unicode = shaped || !codePage;
      const int32_t handle = Fonts.Handle(EngineFontNameOf(face, Bold, Italic, unicode), shown, unicode);
      if (!run.Shaped && !pieces.empty() && !pieces.back().Shaped && pieces.back().Advances.empty() &&
          pieces.back().Font == handle)
        pieces.back().Text += part;
      else
        pieces.push_back({handle, part, shaped, run.RightToLeft, std::move(advances)});
    }
  }
  return lines;
}

// Text lines whose first baseline is one line height below the displayed
// point Dx, Dy (points), each further line one more; the pieces of a line
// follow one another along its baseline.
void DrawLines(engine::TCorvane& Facade, const TPageFrame& Frame,
               const std::vector<std::vector<TTextPiece>>& Lines, const std::string& Name, int16_t Size,
               bool Bold, bool Italic, plat::TColor Color, uint8_t Alpha, double Dx, double Dy,
               int32_t LineHeight) {
  Facade.SetOrigin(0);
  Facade.SetTransparency(Alpha);
  double r, g, b;
  ColorParts(Color, r, g, b);
  Facade.SetTextColor(r, g, b);
  const double step = DotsToPoints(LineHeight);
  // The first baseline where the layer draws it: the font's ascent below
  // the top; the lines after it one line height apart.
  TPropFont shown;
  shown.Name = Name;
  shown.Size = Size;
  shown.Bold = Bold;
  shown.Italic = Italic;
  double y = Dy + DotsToPoints(LayerTextAscent(shown));
  for (const std::vector<TTextPiece>& line : Lines) {
    double x = Dx;
    for (const TTextPiece& piece : line) {
      Facade.SelectFont(piece.Font);
      Facade.SetTextSize(Size);
      double px, py;
      MapPoint(Frame, x, y, px, py);
      // Turned with the page, so the line reads as shown.
      if (piece.Shaped) {
        Facade.DrawShapedTextAt(px, py, piece.Text, piece.RightToLeft, Frame.Rotation);
        x += Facade.ShapedTextWidth(piece.Text, piece.RightToLeft);
      } else if (!piece.Advances.empty()) {
        Facade.DrawPlacedTextAt(px, py, piece.Text, piece.Advances, Frame.Rotation);
        x += Facade.PlacedTextWidth(piece.Advances);
      } else {
        Facade.DrawTextAt(px, py, piece.Text, Frame.Rotation);
        x += Facade.TextWidth(piece.Text);
      }
    }
    y += step;
  }
}

void DrawLayer(engine::TCorvane& Facade, TApplyFonts& Fonts, const TPageFrame& Frame, const TApplyLayer& L,
               int32_t PagePictureWidth) {
  TDataProperties& p = *L.Object;
  const TPointBox box = MapLayerBox(Frame, L.PosX, L.PosY, L.Width, L.Height);
  const double dx = DotsToPoints(L.PosX), dy = DotsToPoints(L.PosY);
  if (TPropMark* m = p.AsMark()) {
    DrawPicture(Facade, Frame, m->ImageFile, m->Alpha, dx, dy, DotsToPoints(L.Width), DotsToPoints(L.Height));
  } else if (TPropSign* s = p.AsSign()) {
    // The fonts first: a signature is written whole or not at all.
    const auto lines = LayOutLines(Fonts, s->Name, s->Size, s->Bold, s->Italic, s->Content);
    DrawPicture(Facade, Frame, s->ImageFile, s->Alpha, DotsToPoints(L.PosX + s->PictureLeft), dy,
                DotsToPoints(s->PictureWidth), DotsToPoints(s->TextTop));
    Facade.SetUnits(engine::kUnitPoints);
    DrawLines(Facade, Frame, lines, s->Name, s->Size, s->Bold, s->Italic, s->Color, s->Alpha, dx,
              dy + DotsToPoints(s->TextTop), s->LineHeight);
  } else if (TPropRect* r = p.AsRect()) {
    Facade.SetUnits(engine::kUnitPoints);
    Facade.SetTransparency(r->Alpha);
    const double pen = r->PenWidth / 100.0;
    Facade.SetLineWidth(pen);
    double cr, cg, cb;
    ColorParts(r->BorderColor, cr, cg, cb);
    Facade.SetLineColor(cr, cg, cb);
    int32_t option = 0;
    if (r->FillColor != clNone) {
      ColorParts(r->FillColor, cr, cg, cb);
      Facade.SetFillColor(cr, cg, cb);
      option = 2;
    }
    // As the layer shows it: the whole outline inside the box, one pixel in
    // from its edges, with round corners.
    const double inset = std::min({DotsToPoints(1) + pen / 2, box.Width / 2, box.Height / 2});
    Facade.SetLineJoin(1);
    Facade.DrawRectangle(box.Left + inset, box.Top - inset, box.Width - 2 * inset, box.Height - 2 * inset, option);
    Facade.SetLineJoin(0);
  } else if (TPropText* t = p.AsText()) {
    Facade.SetUnits(engine::kUnitPoints);
    const auto lines = LayOutLines(Fonts, t->Name, t->Size, t->Bold, t->Italic, t->Content);
    DrawLines(Facade, Frame, lines, t->Name, t->Size, t->Bold, t->Italic, t->Color, t->Alpha, dx, dy,
              t->LineHeight);
  } else if (TPropNote* n = p.AsNote()) {
    Facade.SetUnits(engine::kUnitPoints);
    const int32_t icon = n->Date ? n->NoteType : n->NoteType + 100;
    const bool turned = Frame.Rotation == 90 || Frame.Rotation == 270;
    const double shownWidth = turned ? Frame.Height : Frame.Width;
    double noteX, noteY, popupX, popupY;
    MapPoint(Frame, dx, dy, noteX, noteY);
    MapPoint(Frame, shownWidth / 2, dy, popupX, popupY);
    const double popupW = DotsToPoints(PagePictureWidth) / 5;
    double cr, cg, cb;
    ColorParts(n->Color, cr, cg, cb);
    if (Facade.AddNoteAnnotation(icon, n->Title, noteX, noteY, popupX, popupY, popupW, popupW / 2, n->Content,
                                 cr, cg, cb, n->Show ? 1 : 0) != 1)
      throw EObjectNotWritten("");
  }
  // Stamps go through the toolkit after every other layer (AddStampLayers).
}

std::string HexColor(uint32_t C) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "$";
  for (int shift = 28; shift >= 0; shift -= 4) s += digits[(C >> shift) & 0xF];
  return s;
}

// What becomes of an object that cannot be written: with a list, it is
// left out and named there, so the others are still written; without one,
// its failure is raised.
class TObjectFailures {
 public:
  explicit TObjectFailures(std::vector<std::string>* Skipped) : skipped_(Skipped) {}
  // Notes (or raises) the failure being handled for object P.
  void Fail(const TDataProperties& P) {
    std::string reason;
    try {
      throw;
    } catch (const EObjectNotWritten& e) {
      reason = e.what();
    } catch (...) {
      if (!skipped_) throw;
    }
    std::string line = ObjectKindName(P.Kind);
    if (!reason.empty()) line += ": " + reason;
    if (!skipped_) throw std::runtime_error(SkippedObjectsText() + "\r\n" + line);
    skipped_->push_back(line);
  }

 private:
  std::vector<std::string>* skipped_;
};

// Adds the stamp layers to the facade's selected document: a copy of it is
// written to a temporary file and stamped by the toolkit, and only the new
// annotations of the stamped copy's page (the stamps, with their
// appearances) are brought back onto the page. The document itself stays:
// every object keeps its number, so the page's links and actions, the
// fields and the file's outline and destinations it carries stay whole.
// Both files are gone afterwards. A stamp the toolkit refuses is left out;
// when the page cannot go through the toolkit, none is written. Returns
// how many were written.
int32_t AddStampLayers(engine::TCorvane& Facade, const std::vector<const TApplyLayer*>& Stamps,
                       TObjectFailures& Failures) {
  if (Stamps.empty()) return 0;
  std::vector<const TApplyLayer*> added;
  auto failAll = [&](const std::vector<const TApplyLayer*>& Which) {
    for (const TApplyLayer* layer : Which) Failures.Fail(*layer->Object);
  };
  // The toolkit stamps a copy of the page written to the temporary folder.
  std::string folder;
  try {
    folder = WorkFolder("ApplyChanges");
  } catch (const std::exception& e) {
    try {
      throw EObjectNotWritten(e.what());
    } catch (...) {
      failAll(Stamps);
    }
    return 0;
  }
  TempFile first{folder + "PDF." + GetTimeStamp() + ".pdf"};
  TPDFSimple simple;
  try {
    if (Facade.SaveToFile(plat::Utf8ToUtf16(first.Name)) != 1)
      throw std::runtime_error("Error during render (ApplyChanges).");
    simple.LoadFromFile(first.Name, "");
  } catch (...) {
    failAll(Stamps);
    return 0;
  }
  for (const TApplyLayer* layer : Stamps) {
    TDataProperties& p = *layer->Object;
    const TPropStamp& st = *p.AsStamp();
    // The toolkit takes UTF-8; the font name is in the code page.
    TPDFStamp rec;
    rec.FieldName = plat::Utf16ToUtf8(StampText(p));
    rec.Value = plat::Utf16ToUtf8(st.Content);
    rec.Font = plat::AnsiToUtf8(st.Name) + (st.Bold ? ";bold" : "") + (st.Italic ? ";italic" : "");
    rec.FontSize = st.Size;
    rec.Color = HexColor(st.Color);
    rec.BackColor = HexColor(st.BackColor);
    rec.Transparency = st.Alpha;
    TPDFCoord x, y;
    x.Value = RoundHalfUp(layer->PosX * Factor300ToScreen);
    y.Value = RoundHalfUp(layer->PosY * Factor300ToScreen);
    try {
      simple.AddStamp(1, x, y, rec);
      added.push_back(layer);
    } catch (...) {
      Failures.Fail(p);
    }
  }
  if (added.empty()) return 0;
  TempFile second{folder + "PDF." + GetTimeStamp() + ".pdf"};
  const int32_t page = Facade.SelectedDocument();
  int32_t stamped = 0;
  try {
    simple.SaveToFile(second.Name, false);
    // The stamped copy is read beside the page's document; the toolkit adds
    // each stamp at the end of the page's annotations.
    if (Facade.LoadFromFile(plat::Utf8ToUtf16(second.Name), u"") != 1)
      throw std::runtime_error("Error during render (ApplyChanges).");
    stamped = Facade.SelectedDocument();
    Facade.SelectPage(1);
    const int32_t count = Facade.AnnotationCount();
    Facade.SelectDocument(page);
    const int32_t wanted = static_cast<int32_t>(added.size());
    if (count < wanted || Facade.CopyAnnotationsFrom(stamped, 1, count - wanted + 1) != wanted)
      throw std::runtime_error("Error during render (ApplyChanges).");
    Facade.RemoveDocument(stamped);
  } catch (...) {
    if (stamped != 0 && stamped != page) Facade.RemoveDocument(stamped);
    Facade.SelectDocument(page);
    failAll(added);
    return 0;
  }
  return static_cast<int32_t>(added.size());
}

}  // namespace

TPageFrame ReadPageFrame(engine::TCorvane& Facade) {
  Facade.SetUnits(engine::kUnitPoints);
  TPageFrame f;
  int32_t box = 2;
  if (Facade.PageBoxValue(2, 3) == 0 || Facade.PageBoxValue(2, 2) == 0) box = 1;
  const double x1 = Facade.PageBoxValue(box, 0), x2 = Facade.PageBoxValue(box, 4);
  const double y1 = Facade.PageBoxValue(box, 1), y2 = Facade.PageBoxValue(box, 5);
  f.Left = std::min(x1, x2);
  f.Bottom = std::min(y1, y2);
  f.Width = std::abs(x2 - x1);
  f.Height = std::abs(y2 - y1);
  f.Rotation = ((Facade.PageRotation() % 360) + 360) % 360;
  if (f.Rotation % 90 != 0) f.Rotation = 0;
  return f;
}

TPointBox MapLayerBox(const TPageFrame& Frame, double PosX, double PosY, double W, double H) {
  double x1, y1, x2, y2;
  MapPoint(Frame, DotsToPoints(PosX), DotsToPoints(PosY), x1, y1);
  MapPoint(Frame, DotsToPoints(PosX + W), DotsToPoints(PosY + H), x2, y2);
  TPointBox b;
  b.Left = std::min(x1, x2);
  b.Top = std::max(y1, y2);
  b.Width = std::abs(x2 - x1);
  b.Height = std::abs(y2 - y1);
  return b;
}

std::u16string EngineFontName(const std::string& Name, bool Bold, bool Italic) {
  return EngineFontNameOf(plat::AnsiToWide(Name), Bold, Italic, false);
}

std::string ObjectKindName(uint8_t Kind) {
  static const char* const kNames[6] = {"Mark", "Signature", "Rectangle", "Text", "Note", "Stamp"};
  return Kind < 6 ? GetNLSText(2101 + Kind, kNames[Kind]) : std::string();
}

std::string SkippedObjectsText() {
  return GetNLSText(86, "These objects could not be written into the page and were left out:");
}

void ApplyLayersToPage(engine::TCorvane& Facade, plat::TStream& PageStream,
                       const std::vector<TApplyLayer>& Layers, int32_t PagePictureWidth,
                       int32_t AnnotationSkip, TPDFMemoryStream*& NewPDF, TBMPMemoryStream*& NewBMP,
                       std::vector<std::string>* Skipped) {
  NewPDF = nullptr;
  NewBMP = nullptr;
  if (Layers.empty()) return;
  // Text that no installed font shows is named before anything is written.
  std::u32string missing;
  for (const TApplyLayer& layer : Layers)
    if (layer.Object)
      for (char32_t c : ObjectMissingCharacters(*layer.Object))
        if (missing.find(c) == std::u32string::npos) missing.push_back(c);
  if (!missing.empty()) throw std::runtime_error(MissingCharactersText(missing));
  // The page is drawn into afresh every time: what an earlier failed apply
  // left in the engine's document is dropped with it.
  PageStream.SetPosition(0);
  const int32_t old = Facade.SelectedDocument();
  if (Facade.LoadFromStream(PageStream, u"") != 1)
    throw std::runtime_error("Error during render (ApplyChanges).");
  if (old != 0 && old != Facade.SelectedDocument()) {
    const int32_t fresh = Facade.SelectedDocument();
    Facade.RemoveDocument(old);
    Facade.SelectDocument(fresh);
  }
  Facade.SelectPage(1);
  auto* pdf = new TPDFMemoryStream();
  auto* bmp = new TBMPMemoryStream();
  try {
    const TPageFrame frame = ReadPageFrame(Facade);
    TObjectFailures failures(Skipped);
    TApplyFonts fonts(Facade);
    std::vector<const TApplyLayer*> stamps;
    int32_t written = 0;
    for (const TApplyLayer& layer : Layers) {
      if (!layer.Object) continue;
      if (layer.Object->AsStamp()) {
        stamps.push_back(&layer);
        continue;
      }
      try {
        DrawLayer(Facade, fonts, frame, layer, PagePictureWidth);
        ++written;
      } catch (...) {
        failures.Fail(*layer.Object);
      }
    }
    written += AddStampLayers(Facade, stamps, failures);
    if (written == 0 && Skipped) {
      // Nothing could be written: the page keeps its streams.
      TVoMemoryStream::Release(pdf);
      TVoMemoryStream::Release(bmp);
      return;
    }
    if (Facade.SaveToStream(*pdf) != 1) throw std::runtime_error("Error during render (ApplyChanges).");
    Facade.SetUnits(engine::kUnitInches);
    if (!RenderThumbnailToStream(Facade, *bmp, AnnotationSkip) && !MakeBlankThumbnail(*bmp))
      throw std::runtime_error("Error during render (ApplyChanges).");
    pdf->SetPosition(0);
    bmp->SetPosition(0);
  } catch (...) {
    TVoMemoryStream::Release(pdf);
    TVoMemoryStream::Release(bmp);
    throw;
  }
  NewPDF = pdf;
  NewBMP = bmp;
}

}  // namespace app
