// Colour-space and colour operators: cs CS sc scn SC SCN g G rg RG k K;
// sh and gs are handed to the paint part (CorvaneInterpreterPaint.cpp).
//
// The graphics state keeps a colour space as a short text: "DeviceGray",
// "DeviceRGB", "DeviceCMYK" and "Pattern" for the plain ones, and for the
// spaces read from the document the family followed by a decimal handle
// ("Separation1476395008", "DeviceN...", "Lab...", "Indexed...",
// "Pattern..." for a pattern space with a base). The handle names a
// TPDFColorSpace of the renderer, read once per colour-space object.
#include <cctype>
#include <charconv>
#include <string>

#include "engine/render/CorvaneInterpreter.h"

namespace engine {

using render::AsDictionary;
using render::AsName;

namespace {

// The handle part of a space text after its family prefix, 0 when absent.
int32_t HandleAfter(const std::string& Text, size_t Prefix) {
  if (Text.size() <= Prefix) return 0;
  int64_t v = 0;
  for (size_t i = Prefix; i < Text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(Text[i])) || v > 0x7FFFFFFF) return 0;
    v = v * 10 + (Text[i] - '0');
  }
  return v <= 0x7FFFFFFF ? static_cast<int32_t>(v) : 0;
}

bool StartsWith(const std::string& Text, const char* Prefix) { return Text.rfind(Prefix, 0) == 0; }

}  // namespace

void TContentInterpreter::ColorOp(const std::string& Op) {
  if (Op == "sh") return ShadingOp();
  if (Op == "gs") return ExtGStateOp();
  const bool stroke = std::isupper(static_cast<unsigned char>(Op[0]));
  std::string& space = stroke ? GS.StrokeColorSpace : GS.FillColorSpace;
  if (Op == "cs" || Op == "CS") {
    // A new space starts from its initial colour: black in the device
    // spaces, tint 1 in Separation and DeviceN, index 0 in Indexed, and no
    // pattern (nothing painted) in a pattern space.
    space = SetColorSpaceOp(PopString());
    ClearOperands();
    const TPDFColorSpace* cs = SpaceOfText(space);
    if (StartsWith(space, "Pattern")) {
      if (UncoloredGlyph || (!stroke && GS.Knockout)) return;
      (stroke ? GS.StrokePattern : GS.FillPattern) = nullptr;
      (stroke ? GS.StrokeNone : GS.FillNone) = true;
      return;
    }
    TPDFDoubleArray initial;
    if (space == "DeviceGray") initial = {0};
    else if (space == "DeviceRGB") initial = {0, 0, 0};
    else if (space == "DeviceCMYK") initial = {0, 0, 0, 1};
    else if (cs) cs->InitialColor(initial);
    for (double v : initial) {
      char buf[32];
      const auto res = std::to_chars(buf, buf + sizeof buf, v);
      Push(std::string(buf, res.ptr));
    }
    SetColorOp(stroke);
    return;
  }
  if (Op == "g" || Op == "G") space = "DeviceGray";
  if (Op == "rg" || Op == "RG") space = "DeviceRGB";
  if (Op == "k" || Op == "K") space = "DeviceCMYK";
  SetColorOp(stroke);
}

std::string TContentInterpreter::SetColorSpaceOp(const std::string& Operand) {
  if (Operand == "/DeviceRGB" || Operand == "/DeviceGray" || Operand == "/DeviceCMYK" || Operand == "/Pattern")
    return Operand.substr(1);
  std::string text;
  if (!Operand.empty() && Operand[0] == '/')
    if (TPDFObject* value = FindColorSpaceResource(Operand)) text = ColorSpaceText(value);
  return text.empty() ? "DeviceRGB" : text;
}

TPDFObject* TContentInterpreter::FindColorSpaceResource(const std::string& Name) {
  if (!Resources) return nullptr;
  auto* dict = AsDictionary(R.Resolve(Resources->GetValue("ColorSpace", false)));
  if (!dict) return nullptr;
  const std::string_view key = !Name.empty() && Name[0] == '/' ? std::string_view(Name).substr(1) : Name;
  return R.Resolve(dict->GetValue(key, false));
}

std::string TContentInterpreter::ColorSpaceText(TPDFObject* Space) {
  Space = R.Resolve(Space);
  if (!Space) return {};
  if (TPDFName* n = AsName(Space)) {
    const std::string& v = n->Value();
    if (v == "DeviceRGB" || v == "DeviceGray" || v == "DeviceCMYK" || v == "Pattern") return v;
  }
  // Spaces are found again by their object, so two resources of one name
  // in different forms never share a space.
  TPDFColorSpace* cs = R.FindColorSpace(Space);
  if (!cs) {
    auto fresh = std::make_unique<TPDFColorSpace>(R.ColorManager.get());
    fresh->OnResolveReference = R.OnResolveReference;
    if (!fresh->Load(Space)) return {};
    fresh->Source = Space;
    cs = R.AddColorSpace(std::move(fresh));
    if (!cs) return {};
  }
  switch (cs->Family()) {
    case TPDFColorSpace::csGray: return "DeviceGray";
    case TPDFColorSpace::csRGB: return "DeviceRGB";
    case TPDFColorSpace::csCMYK: return "DeviceCMYK";
    case TPDFColorSpace::csPattern:
      if (!cs->Base()) return "Pattern";
      break;
    default: break;
  }
  return std::string(ColorSpaceFamilyName(cs->Family())) + std::to_string(R.ColorSpaceHandle(cs));
}

TPDFColorSpace* TContentInterpreter::SpaceOfText(const std::string& SpaceText) const {
  size_t prefix = 0;
  for (const char* family : {"Separation", "DeviceN", "Lab", "Indexed", "Pattern"})
    if (StartsWith(SpaceText, family)) {
      prefix = std::char_traits<char>::length(family);
      break;
    }
  if (prefix == 0) return nullptr;
  const int32_t handle = HandleAfter(SpaceText, prefix);
  if (handle == 0) return nullptr;
  // Handles in space texts are made only by ColorSpaceText, from spaces.
  return static_cast<TPDFColorSpace*>(const_cast<void*>(R.ColorSpaceByHandle(handle)));
}

void TContentInterpreter::SetColorOp(bool Stroke) {
  const std::string& space = Stroke ? GS.StrokeColorSpace : GS.FillColorSpace;
  TPDFColorSpace* cs = SpaceOfText(space);
  if (StartsWith(space, "Pattern")) {
    // scn /Name, or c1 ... cn /Name for an uncoloured pattern.
    std::string name;
    if (!Operands.empty() && !Operands.back().empty() && Operands.back()[0] == '/') name = PopString();
    if (cs && cs->Base()) {
      const size_t n = static_cast<size_t>(cs->Base()->ComponentCount());
      TPDFDoubleArray comps(n);
      for (size_t i = n; i-- > 0;) comps[i] = PopNumber();
      if (!UncoloredGlyph && !(!Stroke && GS.Knockout)) {
        (Stroke ? GS.StrokeColor : GS.FillColor) = cs->Base()->ToColor(comps.data(), n);
        if (EPS()) (Stroke ? GS.StrokePSColor : GS.FillPSColor) = cs->Base()->ToPSColor(comps.data(), n);
      }
    }
    if (UncoloredGlyph || (!Stroke && GS.Knockout)) return;
    if (!Stroke) C.SetBlendMode(GS.BlendMode);
    (Stroke ? GS.StrokeNone : GS.FillNone) = false;
    if (!name.empty()) SetPatternColor(Stroke, name);
    return;
  }
  size_t n = 0;
  if (space == "DeviceGray") n = 1;
  else if (space == "DeviceRGB") n = 3;
  else if (space == "DeviceCMYK") n = 4;
  else if (cs) n = static_cast<size_t>(cs->ComponentCount());
  else return;  // a space this renderer does not know: operands stay
  // Exactly the operands of the space; missing ones read as 0.
  TPDFDoubleArray comps(n);
  for (size_t i = n; i-- > 0;) comps[i] = PopNumber();
  if (UncoloredGlyph || (!Stroke && GS.Knockout)) return;
  if (!Stroke) {
    C.SetBlendMode(GS.BlendMode);
    GS.FillPattern = nullptr;
  } else {
    GS.StrokePattern = nullptr;
  }
  plat::TColor color = 0;
  // The PostScript colour text is read only by EPS output.
  const bool eps = EPS();
  std::string ps;
  TPDFSimpleColorManager& cm = *R.ColorManager;
  if (space == "DeviceRGB") {
    color = cm.RGBToColor(comps[0], comps[1], comps[2]);
    if (eps)
      ps = render::FormatPSNumber(comps[0]) + render::FormatPSNumber(comps[1]) + render::FormatPSNumber(comps[2]) +
         "setrgbcolor";
  } else if (space == "DeviceCMYK") {
    double r, g, b;
    cm.CMYKToRGB(comps[0], comps[1], comps[2], comps[3], r, g, b);
    color = cm.RGBToColor(r, g, b);
    if (eps)
      ps = render::FormatPSNumber(comps[0]) + render::FormatPSNumber(comps[1]) + render::FormatPSNumber(comps[2]) +
         render::FormatPSNumber(comps[3]) + "setcmykcolor";
    if (!Stroke)
      for (int i = 0; i < 4; ++i) GS.FillCMYK[i] = comps[static_cast<size_t>(i)];
  } else if (space == "DeviceGray") {
    color = cm.RGBToColor(comps[0], comps[0], comps[0]);
    if (eps) ps = render::FormatPSNumber(comps[0]) + "setgray";
  } else {
    color = cs->ToColor(comps.data(), n);
    if (eps) ps = cs->ToPSColor(comps.data(), n);
  }
  (Stroke ? GS.StrokeColor : GS.FillColor) = color;
  (Stroke ? GS.StrokePSColor : GS.FillPSColor) = ps;
  (Stroke ? GS.StrokeNone : GS.FillNone) = cs && cs->PaintsNothing();
}

}  // namespace engine
