// Typed access to the skin document: the root "XMLModuleSkin" and one class
// per section with a read and a write accessor per element. Element texts
// are wide texts; a missing section or element reads as empty.
#pragma once

#include <memory>
#include <string>

#include "platform/PlatXml.h"

namespace app {

// A section (or the root): a node of the document, which the holder keeps
// alive through the shared document.
class TXMLSectionNode {
 public:
  TXMLSectionNode(std::shared_ptr<plat::TXMLDocument> Doc, plat::TXMLNode Node)
      : doc_(std::move(Doc)), node_(Node) {}
  virtual ~TXMLSectionNode() = default;

 protected:
  // The element's text; an empty text when the node cannot give it.
  std::u16string TextOf(const char* Name) const;
  // The element's text; errors reach the caller.
  std::u16string RawTextOf(const char* Name) const;
  // The element's text as an integer; Default when it is not one.
  int32_t IntOf(const char* Name, int32_t Default) const;
  void SetTextOf(const char* Name, const std::u16string& Value);
  std::shared_ptr<plat::TXMLDocument> doc_;
  plat::TXMLNode node_;
};

#define SKIN_TEXT(N)                                           \
  std::u16string Get##N() const { return TextOf(#N); }         \
  void Set##N(const std::u16string& V) { SetTextOf(#N, V); }
#define SKIN_INT(N, D)                                                     \
  int32_t Get##N() const { return IntOf(#N, D); }                          \
  void Set##N(int32_t V) { SetTextOf(#N, AsWide(std::to_string(V))); }

std::u16string AsWide(const std::string& Ascii);

class TXMLHeaderType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  SKIN_TEXT(Version)
  SKIN_TEXT(Caption)
  SKIN_TEXT(DefautFont)
  SKIN_INT(DefautFontSize, 8)
};

class TXMLOfficeType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  SKIN_TEXT(Style)
  SKIN_TEXT(Use)
  SKIN_TEXT(Transparent)
};

// General: a text that is blank after trimming reads as the element's
// default; errors are not trapped.
class TXMLGeneralType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
#define SKIN_GENERAL(N, D)                                          \
  std::u16string Get##N() const { return GeneralOf(#N, u##D); }     \
  void Set##N(const std::u16string& V) { SetTextOf(#N, V); }
  SKIN_GENERAL(TitleColor, "$00286450")
  SKIN_GENERAL(DescriptionColor, "$00707170")
  SKIN_GENERAL(RoundedPanelColor, "$00F5F4F3")
  SKIN_GENERAL(BottomTextColor, "$00FFFFFF")
  SKIN_GENERAL(RequiredColor, "$009DE3FA")
  SKIN_GENERAL(HelpColor1, "$00074898")
  SKIN_GENERAL(HelpColor2, "$003C9377")
  SKIN_GENERAL(LabelValidationColor, "$00669933")
  SKIN_GENERAL(LabelWarningColor, "$000000FF")
#undef SKIN_GENERAL
 private:
  std::u16string GeneralOf(const char* Name, const char16_t* Default) const;
};

class TXMLBackgroundType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  SKIN_TEXT(Gradient)
  SKIN_TEXT(Color)
  SKIN_TEXT(ColorTo)
  SKIN_TEXT(Picture)
};

class TXMLButtonType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  SKIN_TEXT(BorderColor)
  SKIN_TEXT(BorderColorHot)
  SKIN_TEXT(BorderColorDown)
  SKIN_TEXT(BorderColorChecked)
  SKIN_TEXT(Color)
  SKIN_TEXT(ColorTo)
  SKIN_TEXT(ColorChecked)
  SKIN_TEXT(ColorCheckedTo)
  SKIN_TEXT(ColorDisabled)
  SKIN_TEXT(ColorDisabledTo)
  SKIN_TEXT(ColorDown)
  SKIN_TEXT(ColorDownTo)
  SKIN_TEXT(ColorHot)
  SKIN_TEXT(ColorHotTo)
  SKIN_TEXT(ColorMirror)
  SKIN_TEXT(ColorMirrorTo)
  SKIN_TEXT(ColorMirrorHot)
  SKIN_TEXT(ColorMirrorHotTo)
  SKIN_TEXT(ColorMirrorDown)
  SKIN_TEXT(ColorMirrorDownTo)
  SKIN_TEXT(ColorMirrorChecked)
  SKIN_TEXT(ColorMirrorCheckedTo)
  SKIN_TEXT(ColorMirrorDisabled)
  SKIN_TEXT(ColorMirrorDisabledTo)
  SKIN_TEXT(TextColor)
  SKIN_TEXT(DescriptionText)
  SKIN_INT(TextFontSize, 8)
  SKIN_INT(DescriptionTextFontSize, 8)
  SKIN_INT(BorderWidth, 1)
};
using IXMLButtonType = TXMLButtonType;

class TXMLCaptionType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  SKIN_TEXT(BorderColor)
  SKIN_TEXT(Color)
  SKIN_TEXT(ColorTo)
  SKIN_TEXT(ColorMirror)
  SKIN_TEXT(ColorMirrorTo)
  SKIN_TEXT(TextColor)
};

class TXMLPanelType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  SKIN_TEXT(Color)
  SKIN_TEXT(ColorTo)
  SKIN_TEXT(BorderColor)
  SKIN_TEXT(BorderColorHot)
};

class TXMLLabelType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  SKIN_TEXT(TextColor)
};

class TXMLGridType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  SKIN_TEXT(FixedColor)
  SKIN_TEXT(FixedColorTo)
  SKIN_TEXT(Color)
  SKIN_TEXT(ColorTo)
  SKIN_TEXT(LineColor)
  SKIN_TEXT(HeaderTextColor)
  SKIN_TEXT(TextColor)
  SKIN_TEXT(SelectedRowColor)
};
#undef SKIN_TEXT
#undef SKIN_INT

// The skin root. Sections are found by name; the root owns a share of the
// document, so a root outlives the loader that made it.
class TXMLXMLModuleSkinType : public TXMLSectionNode {
 public:
  using TXMLSectionNode::TXMLSectionNode;
  TXMLHeaderType Header() const { return Section<TXMLHeaderType>("Header"); }
  TXMLOfficeType Office() const { return Section<TXMLOfficeType>("Office"); }
  TXMLGeneralType General() const { return Section<TXMLGeneralType>("General"); }
  TXMLBackgroundType Background() const { return Section<TXMLBackgroundType>("Background"); }
  TXMLButtonType Button() const { return Section<TXMLButtonType>("Button"); }
  TXMLCaptionType Caption() const { return Section<TXMLCaptionType>("Caption"); }
  TXMLPanelType Panel() const { return Section<TXMLPanelType>("Panel"); }
  TXMLLabelType Label() const { return Section<TXMLLabelType>("Label"); }
  TXMLGridType Grid() const { return Section<TXMLGridType>("Grid"); }

 private:
  template <class S>
  S Section(const char* Name) const {
    plat::TXMLNode n;
    try {
      n = node_.ChildNode(Name);
    } catch (const std::exception&) {
    }
    return S(doc_, n);
  }
};
using IXMLXMLModuleSkinType = std::shared_ptr<TXMLXMLModuleSkinType>;

// Binds the loaded document's root element; EXMLDocError when the root is
// not "XMLModuleSkin".
IXMLXMLModuleSkinType BindSkinDocument(std::shared_ptr<plat::TXMLDocument> Doc);
// Loads the file into a new document and binds it.
IXMLXMLModuleSkinType LoadSkinFile(const std::string& FileName);

// Start-up: creates AppSkin and loads the skin file that is in effect.
void InitSkin();
// Loads a skin file into AppSkin; any failure loads the built-in skin.
void LoadSkin(const std::string& FileName);

}  // namespace app
