// The application's process-wide state: folders, the per-process temporary
// folder, the 300-dpi factors, the GDI object limit, the mode, the shared
// lists, the one stored setting, and the language texts.
//
// Folders end with "/". InitVoUtilsUnit runs before the program block and
// DoneVoUtilsUnit after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "VoConstUnit.h"
#include "platform/PlatFonts.h"
#include "platform/PlatGraphics.h"

namespace app {

class TModuleSkin;

enum TProgramMode { pmNormal, pmPartner };
enum TPartnerStatus { psNone, psConnected, psReady };
enum TDragCursorState { dcsStandard, dcsCustom };

// Controls that show language texts refresh them through this.
class TLanguageClient {
 public:
  virtual ~TLanguageClient() = default;
  virtual void ApplyLanguage() = 0;
};

// ---- process state ----
extern std::string ProgramFolder;
extern std::string ImagesFolder;
extern std::string CommonFolder;
extern std::string ObjectsFolder;
extern std::string TempSubFolder;
extern std::string TempFolder;
extern std::string UntitledName;
extern std::string LanguageCode;
extern std::string DefaultLanguageCode;
extern std::u16string FontCodePageSuffix;
extern double Factor300ToScreen;
extern double FactorScreenTo300;
extern int32_t GDIObjectLimit;
extern int32_t ProcessHandle;  // the own process id, 0 when not open
extern TProgramMode ProgramMode;
extern TPartnerStatus PartnerStatus;
extern bool GlobalBusy;
extern std::atomic<int32_t> RowNameCounter;
extern plat::TColor RowBarColor;
extern plat::TColor RowBarColorTo;
extern TDragCursorState DragCursorState;
extern int32_t SavedDragCursor[2];  // copies of crDrag and crNoDrop
extern std::shared_ptr<TModuleSkin> AppSkin;
extern std::vector<std::unique_ptr<TNLSEntry>> LanguageTable;
extern std::vector<TLanguageClient*> LanguageClients;
extern std::vector<std::string> LanguageList;
extern std::vector<std::string> PartnerReceived;
extern std::vector<std::string> PartnerModified;
extern std::vector<std::string> PartnerNew;
extern std::vector<std::string> PartnerDestroyed;

// Unit start: ProgramFile is the running program's path (its folder is the
// program folder).
void InitVoUtilsUnit(const std::string& ProgramFile);
// Unit end: empties and removes the temporary folder this process created,
// frees the lists and clears the texts.
void DoneVoUtilsUnit();

// ---- folders and temporary files ----

// Creates TempFolder, private to the user (mode 0700), and holds it locked
// while the program runs. A folder of that name that already exists is
// never taken over: a fresh one with a unique suffix is made instead and
// becomes TempFolder. The folders that editors stopped without their exit
// (killed, crashed) left beside it are removed first; those of running
// editors stay. When the folder the program chose by itself (under the
// user's cache folder) cannot be made, one under /var/tmp is. False when
// none can be made: TempFolder then names a folder that does not exist.
bool ForceTempFolder();
// TempFolder is the folder this process made, and it is still there.
bool TempFolderMade();
// TempFolder for work files of Operation (the folder made, or one of the
// user's that is there); raises "Error setting temporary folder to:
// "<folder>" (Operation)" when there is none.
std::string WorkFolder(const std::string& Operation);
// Makes Folder (private, as ForceTempFolder does) the temporary folder in
// place of the one made at start, which is removed while still empty.
// False, with the old folder kept, when it cannot be made.
bool MoveTempFolder(const std::string& Folder);
// The exit clean-up leaves Path (a file in the temporary folder) in place.
void KeepTempFile(const std::string& Path);
bool DeleteTempFile(const std::string& Path, bool RemoveFolder);
std::string GetTimeStamp();
// A new folder under TempFolder named by a high-resolution counter and "+".
std::string CreateUniqueTempDir();
// A handle (non-zero) of a loaded module whose file name matches Name.
void* FindLoadedModule(const std::string& Name);
std::string ReadSetting(const std::string& Default);
void WriteSetting(const std::string& Value);
int32_t GetGDIObjectQuota();

// ---- language texts ----

std::string GetNLSText(int32_t Id, const std::string& Default);
// The language text Id with "%1", "%2", ... replaced by Values in turn.
std::string GetNLSText(int32_t Id, const std::string& Default, std::initializer_list<std::string> Values);
bool LoadNLSFile(const std::string& Path);
void ClearNLSTexts();
void FindLanguages();
std::string LanguageFilePath(const std::string& Code);
bool LanguageFileExists(const std::string& Code);
bool SetLanguage(const std::string& Code);
void RegisterLanguageClient(TLanguageClient* Client);
void UnregisterLanguageClient(TLanguageClient* Client);
std::string GetDefaultLanguage();
std::string HelpFilePath(const std::string& Code);
bool HelpFileExists(const std::string& Code);
// Opens the help file with the desktop's opener; only a file that exists
// under the program's NLS folder.
bool OpenHelpFile(const std::string& Code);
// The opener: receives one path, no shell in between. Tests replace it;
// nullptr restores xdg-open.
using TShellOpen = std::function<bool(const std::string& Path)>;
void SetShellOpen(TShellOpen Open);

// ---- utility services ----

// Width in pixels of Text (Windows-1252) in Font.
int32_t TextWidthInFont(const std::string& Text, const plat::TFont& Font);

enum : int32_t {
  CSIDL_DESKTOP = 0x0000,
  CSIDL_PERSONAL = 0x0005,
  CSIDL_APPDATA = 0x001A,
  CSIDL_LOCAL_APPDATA = 0x001C,
  CSIDL_COMMON_APPDATA = 0x0023,
  CSIDL_MYPICTURES = 0x0027,
  CSIDL_PROFILE = 0x0028
};
// The folder's path without a trailing "/", or "" when it has none here.
std::string GetSpecialFolderPath(int32_t Folder);

}  // namespace app
