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
};

// Dots per inch of a picture file's bytes as the page maker takes them:
// the resolution the file records, 96 (the screen's) where it records none.
// Kind: 0 bitmap, 3 JPEG, 4 PNG (TIFF resolutions come from the TIFF page).
void PictureResolution(const std::string& Bytes, uint8_t Kind, double& DpiX, double& DpiY);

}  // namespace app
