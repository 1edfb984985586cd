// The application's one door to the document toolkit: a new one-page A4
// document, loading with a password, saving (safely over the file it came
// from), pages made from pictures, page deletion and page properties. Every
// failure leaves as ESimplePDF whose message names the operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "SimplePDFTypes.h"
#include "platform/PlatExceptions.h"
#include "platform/PlatStreams.h"
#include "toolkit/document/znCstPDFDoc.h"

namespace app {

class ESimplePDF : public plat::Exception {
 public:
  using plat::Exception::Exception;
};

class TPDFSimple {
 public:
  TPDFSimple();
  virtual ~TPDFSimple();
  TPDFSimple(const TPDFSimple&) = delete;
  TPDFSimple& operator=(const TPDFSimple&) = delete;

  std::unique_ptr<toolkit::TznPDFDocument> Document;
  std::string FileName;
  std::string Password;
  int32_t PasswordTries = 3;
  std::unique_ptr<plat::TMemoryStream> Template;
  bool Modified = false;
  // A document kept from a save that could not replace its file.
  std::unique_ptr<plat::TMemoryStream> Recovered;

  // Answers the stored password while tries are left.
  virtual void PasswordNeeded(toolkit::TznCustomPDFDocument* Sender, std::string& Password_, bool& Continue,
                              int32_t Tries);
  virtual void NewDocument();

  void Clear();
  void LoadFromFile(const std::string& Name, const std::string& Password_);
  void SaveToFile(const std::string& Name, bool Reload);
  void DeletePage(int32_t PageNo);
  // Command 0..6: absolute width and height, displayed width and height,
  // get and set the angle, the page layout. Lengths in screen pixels.
  void GetPageProperty(int32_t PageNo, uint8_t Command, int32_t& Value);
  void CreatePageFromImage(int32_t PageNo, const TPDFPageImage& Image);

  // Places the stamp with its top-left corner at X, Y of the page as
  // displayed (screen pixels, or percent of the displayed size).
  void AddStamp(int32_t PageNo, const TPDFCoord& X, const TPDFCoord& Y, const TPDFStamp& Stamp);

  // The blank A4 document text that Clear writes into Template.
  static std::string BlankTemplateText();

 protected:
  // The move of a finished save over the loaded file.
  virtual bool MoveSaved(const std::string& Temp, const std::string& Target);

 private:
  void DoClear();
  void Recover(const std::string& Saved);
  void DoNewDocument();
  void DoLoadFromFile(const std::string& Name, const std::string& Password_);
  void DoSaveToFile(const std::string& Name, bool Reload);
  void DoDeletePage(int32_t PageNo);
  void DoCreatePageFromImage(int32_t PageNo, const TPDFPageImage& Image);
  void DoAddStamp(int32_t PageNo, const TPDFCoord& X, const TPDFCoord& Y, const TPDFStamp& Stamp);
};

// A colour text as 0x00BBGGRR: "" black; "#RRGGBB" or "#AARRGGBB"; "$" and
// the platform's hexadecimal colour number; else a colour name without its
// "cl" prefix ("LtGray" is silver). Unknown names raise EConvertError.
uint32_t StampColorFromText(const std::string& Text);

// The stamp's left and top on the unrotated page (Y from its top edge) for
// a stamp W x H at X, Y of the page displayed at Angle; PageW and PageH the
// unrotated page's size.
void CalcStampPosition(const TPDFCoord& X, const TPDFCoord& Y, int32_t Angle, int32_t PageW, int32_t PageH, int32_t W,
                       int32_t H, double& Left, double& Top);

// The stamp's font text ("face;bold;italic") as a face name and style bits
// (1 bold, 2 italic).
void StampFontFromText(const std::string& Text, std::string& Face, uint8_t& Style);

// Dots per inch of a picture file's bytes as the page maker takes them:
// the resolution the file records, 96 (the screen's) where it records none.
// Kind: 0 bitmap, 3 JPEG, 4 PNG (TIFF resolutions come from the TIFF page).
void PictureResolution(const std::string& Bytes, uint8_t Kind, double& DpiX, double& DpiY);

}  // namespace app
