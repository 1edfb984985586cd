/*
 * Runs a settings dialog in two layers: a presenter that holds the rules and a form of controls,
 * joined by one State struct. Showing the form loads the document record into State and State into
 * the controls; a control event with a rule copies the controls into State, runs the rule and
 * copies State back. The record stays untouched until OK, which also sets two program-wide
 * compression values. When the dialog is bound to a component, SetDocument fills the record before
 * the dialog is shown, and OK copies the after-save and mail settings back into the component.
 */
#include "znSettingsDlg.h"

#include "toolkit/document/znCstPDFDoc.h"

#include <map>

#include "platform/PlatText.h"

namespace toolkit {

using namespace plat;

// Set by OK for the whole program, not per document. The kind is the position in kCompTypes; the
// level is a converted number, not the position in kCompLevels.
int32_t CompressionKind = 0;
uint8_t CompressionLevel = 0;

// The position in each of these lists is the value State stores, so the order matters: the rules
// take PageLayout 1 as Single Page and TransitionEffect 0 as None.
const std::vector<std::string> kPageLayouts = {"None", "Single Page", "One Column", "Two Column Left",
                                               "Two Column Right", "Two Page Left", "Two Page Right"};
const std::vector<std::string> kPageModes = {"None", "Use Outlines", "Use Thumbs", "Full Screen", "Use Attachments",
                                             "Use Optional Content"};
const std::vector<std::string> kTransitionEffects = {
    "None", "Split Horizontal Inward", "Split Horizontal Outward", "Split Vertical Inward",
    "Split Vertical Outward", "Blinds Horizontal", "Blinds Vertical", "Box Inward", "Box Outward",
    "Wipe Left To Right", "Wipe Bottom To Top", "Wipe Right To Left", "Wipe Top To Bottom", "Dissolve",
    "Glitter Left To Right", "Glitter Top To Bottom", "Glitter Top-Left To Bottom-Right"};
const std::vector<std::string> kCompLevels = {"None", "Fastest", "Normal", "Maximum"};
const std::vector<std::string> kCompTypes = {"Flate", "Runlength"};
// Same order as the six getters SetDocument reads and as the six check boxes ToState and FromState
// loop over.
const std::vector<std::string> kViewerPreferences = {"Hide Toolbars", "Hide Menu Bar",  "Hide Window UI",
                                                     "Fit Window",    "Center Window", "Display Document Title"};
const std::vector<std::string> kUserPermissions = {"Print",     "Modify",          "Copy",
                                                   "Annotation", "Form Fill",      "Accessebility",
                                                   "Document Assembly", "High Resolution Printing"};
const std::vector<std::string> kEncryptionLevels = {"40 Bit", "128 Bit"};
const char* const kSettingsProducerText = "PDF document toolkit";

namespace {

// Splits a recipient field at commas, trims spaces from both ends of each item and drops items
// that end up empty. "a@x, b@y," gives "a@x" and "b@y"; an empty string gives an empty list.
std::vector<std::string> CommaList(const std::string& S) {
  std::vector<std::string> out;
  size_t start = 0;
  // start may equal the size, after a trailing comma or for an empty string; substr then returns
  // an empty item rather than throwing.
  while (start <= S.size()) {
    const size_t p = S.find(',', start);
    std::string item = S.substr(start, p == std::string::npos ? std::string::npos : p - start);
    const size_t a = item.find_first_not_of(' ');
    item = a == std::string::npos ? std::string() : item.substr(a, item.find_last_not_of(' ') - a + 1);
    if (!item.empty()) out.push_back(item);
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

}  // namespace

// ---- presenter ----

void TznPDFSettingsPresenter::FormCreate() {
  // Sets only list positions and group switches, which the form needs for its first FromState,
  // before a document is read. CompTypeEnabled stays off until FormShow.
  State.EncryptionLevel = 0;
  State.PageLayout = State.PageMode = State.TransitionEffect = 0;
  State.EncryptionEnabled = false;
  State.EmailGroupsEnabled = false;
  State.CompTypeEnabled = false;
}

// Reloads State from the record each time the dialog is shown, so a title edited in an earlier
// showing is replaced. The record is only read here.
void TznPDFSettingsPresenter::FormShow() {
  State.ActiveTab = 0;
  State.Title = WideToAnsi(doc_.Title);
  State.Subject = WideToAnsi(doc_.Subject);
  State.Author = WideToAnsi(doc_.Author);
  State.Creator = WideToAnsi(doc_.Creator);
  State.Keywords = WideToAnsi(doc_.Keywords);
  State.Producer = kSettingsProducerText;
  State.NoPages = std::to_string(doc_.PageCount);
  State.Version.clear();
  State.CompressDoc = true;
  State.CompTypeEnabled = true;
  State.CompType = 0;
  State.CompLevel = 1;
  State.EmailAfterSave = false;
  State.EnableEncryption = false;
  State.EmailAfterSave = doc_.EMailAfterSave;
  State.EmailGroupsEnabled = State.EmailAfterSave;
  State.Duration = "1";
  State.ViewerPreferences = doc_.ViewerPreferences;
}

// The box has already switched when this runs. For an owner the group follows it. For anyone else
// the tick is put back on and EncryptionEnabled is left as it was.
void TznPDFSettingsPresenter::chkEnableEncryptionClick() {
  if (doc_.IsOwner) {
    State.EncryptionEnabled = State.EnableEncryption;
    return;
  }
  if (ShowInfo) ShowInfo("Only the owner can change the encryption settings");
  State.EnableEncryption = true;
}

void TznPDFSettingsPresenter::chkEmailAfterSaveClick() { State.EmailGroupsEnabled = State.EmailAfterSave; }

void TznPDFSettingsPresenter::chkCompressDocClick() { State.CompTypeEnabled = State.CompressDoc; }

// Runlength, position 1, is offered without a choice of level, so the list is locked on None. Any
// other type unlocks it and selects Maximum, even if another level was chosen before.
void TznPDFSettingsPresenter::cbCompTypeChange() {
  if (State.CompType == 1) {
    State.CompLevelEnabled = false;
    State.CompLevel = 0;
  } else {
    State.CompLevelEnabled = true;
    State.CompLevel = 3;
  }
}

// Together with the effect handler this keeps one rule whichever list changes last: an effect
// requires Single Page. With effect 3, picking layout 4 ends at 1; with effect 0 the pick stands.
void TznPDFSettingsPresenter::cbPageLayoutChange() {
  if (State.TransitionEffect != 0) State.PageLayout = 1;
}

void TznPDFSettingsPresenter::cbPageTransitionEffectChange() {
  if (State.TransitionEffect != 0) State.PageLayout = 1;
}

void TznPDFSettingsPresenter::rbAllPagesClick() {
  if (State.AllPages) State.PresentationPages.clear();
}

void TznPDFSettingsPresenter::rbPagesClick() { State.PresentationPagesEnabled = true; }

void TznPDFSettingsPresenter::edtDurKeyPress(char& Key) {
  if (!((Key >= '0' && Key <= '9') || Key == '\b')) Key = 0;
}

// A valid character means the user wants a range, so the choice moves from All Pages to Pages
// before the character goes in. A rejected one changes nothing in State.
void TznPDFSettingsPresenter::edtPresentationPagesKeyPress(char& Key) {
  if ((Key >= '0' && Key <= '9') || Key == ',' || Key == '-' || Key == '\b') {
    State.AllPages = false;
    rbPagesClick();
  } else {
    Key = 0;
  }
}

// The only place where the presenter writes to the record. Title, subject and the other document
// information stay as loaded, whatever was typed.
void TznPDFSettingsPresenter::btnOKClick() {
  doc_.OpenAfterSave = State.OpenAfterSave;
  if (State.EmailAfterSave) {
    doc_.EMailAfterSave = true;
    TznEMailInfo& m = doc_.EMailInfo;
    m.Host = State.Host;
    m.UserID = State.UserID;
    m.Password = State.Password;
    // Appended, not assigned: a stored "Hello" and a typed " world" give "Hello world".
    m.Body += State.Body;
    m.FromAddress = State.From;
    m.Subject = State.Subject2;
    m.RecipientList = CommaList(State.To);
    m.CCList = CommaList(State.CC);
    m.BCCList = CommaList(State.BCC);
  } else {
    // Only the flag changes; the host, recipients and other mail details stay stored.
    doc_.EMailAfterSave = false;
  }
  if (State.CompressDoc) {
    CompressionKind = State.CompType == 1 ? 1 : 0;
    // Turns list positions into level numbers: None 0 to 0, Fastest 1 to 3, Normal 2 to 1, Maximum
    // 3 to 2. The clamp keeps the index inside the table, so a position of -1 counts as None.
    static const uint8_t levels[4] = {0, 3, 1, 2};
    CompressionLevel = levels[std::clamp(State.CompLevel, 0, 3)];
  }
}

// ---- the form ----

void SetControlsEnabled(TWinControl& Container, bool Enabled) {
  // Goes down into nested containers too, so controls inside an inner group are reached. Edits and
  // combo boxes are also recoloured. The container passed in is not changed itself.
  for (int32_t i = 0; i < Container.ControlCount(); ++i) {
    TControl* c = Container.Controls(i);
    if (auto* w = dynamic_cast<TWinControl*>(c)) SetControlsEnabled(*w, Enabled);
    if (dynamic_cast<TEdit*>(c) || dynamic_cast<TAdvOfficeComboBox*>(c))
      c->SetColor(Enabled ? clWindow : clInactiveBorder);
    c->SetEnabled(Enabled);
  }
}

// The controls the form must read or fill later, with the edits looked up by name. Build assigns
// the pointers before the first FromState uses them.
struct TznPDFSettingsDlg::Impl {
  std::map<std::string, TEdit*> edits;
  TMemo* memoBody = nullptr;
  TAdvOfficeCheckBox *chkOpenAfterSave, *chkEnableEncryption, *chkEmailAfterSave, *chkCompressDoc;
  TAdvOfficeRadioButton *rbAllPages, *rbPages;
  TAdvOfficeComboBox *cbPageLayout, *cbPageMode, *cbPageTransitionEffect, *cbCompType, *cbCompLevel;
  TCheckListBox *chklstViewerPreferences, *chklstUserPermissions;
  TRadioGroup* rgEncryptionLevel;
  TGroupBox *gbEncryption, *gbConnection, *gbAddresses, *gbMessage, *gbCompType;
  // Set while FromState writes to the controls, so that change events raised by those writes do
  // not copy a half-filled form back into State.
  bool syncing = false;
};

// Works straight on the caller's record, which must outlive the dialog; OK writes into it.
TznPDFSettingsDlg::TznPDFSettingsDlg(TComponent* AOwner, TznSettingsDocument& Document)
    : TznBaseDlg(AOwner), Presenter(Document), Record(Document), impl_(std::make_shared<Impl>()) {
  Build();
}

TznPDFSettingsDlg::TznPDFSettingsDlg(TComponent* AOwner)
    : TznBaseDlg(AOwner), Presenter(OwnRecord), Record(OwnRecord), impl_(std::make_shared<Impl>()) {
  Build();
}

// Copies the component's values into the record. It does not touch State or the controls, so it
// has to run before the dialog is shown, when OnShow picks the record up. Unbinding with nullptr
// leaves the record's values in place.
void TznPDFSettingsDlg::SetDocument(TznCustomPDFDocument* Document_) {
  TznBaseDlg::SetDocument(Document_);
  if (!Document_) return;
  TznSettingsDocument& r = Record;
  if (TznPDFInfo* info = Document_->GetDocInfo()) {
    r.Title = info->GetTitle();
    r.Subject = info->GetSubject();
    r.Author = info->GetAuthor();
    r.Creator = info->GetCreator();
    r.Keywords = info->GetKeywords();
  }
  r.PageCount = Document_->GetPageCount();
  r.IsOwner = Document_->IsOwner();
  // The preferences are asked for only when a document is loaded; otherwise the record keeps the
  // ones it has. The list order is that of kViewerPreferences.
  if (TznPDFViewerPreferences* v = Document_->IsLoaded() ? Document_->GetViewerPreferences() : nullptr)
    r.ViewerPreferences = {v->GetHideToolbar(), v->GetHideMenubar(), v->GetHideWindowUI(),
                           v->GetFitWindow(),   v->GetCenterWindow(), v->GetDisplayDocTitle()};
  r.OpenAfterSave = Document_->OpenAfterSave;
  r.EMailAfterSave = Document_->EMailAfterSave;
  r.EMailInfo = Document_->EMailInfo;
}

// Creates the controls, connects their events and only then runs the first FromState, which
// reaches into all the tabs and needs their controls to exist.
void TznPDFSettingsDlg::Build() {
  Impl& m = *impl_;
  SetName("znPDFSettingsDlg");
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  Font.Name = "Verdana";
  Font.Size = 8;
  SetClientSize(364, 449);
  SetCaption("Document Settings and Preferences");
  SetColor(0xF7F0E0);

  Pages = new TPageControl(this);
  Pages->SetParent(this);
  Pages->SetBounds(8, 8, 348, 396);
  Pages->TabAppearance.Font = Font;
  Pages->Font = Font;

  auto label = [&](TWinControl* P, const std::string& Text, int32_t X, int32_t Y, int32_t W = 120) {
    auto* l = new TLabel(this);
    l->SetParent(P);
    l->Font = Font;
    l->AutoSize = false;
    l->SetBounds(X, Y, W, 16);
    l->SetTransparent(true);
    l->SetCaption(Text);
    return l;
  };
  // Registers the edit under its name, which is how ToState, FromState and Edit find it, so names
  // must be unique on the form.
  auto edit = [&](TWinControl* P, const std::string& Name, int32_t X, int32_t Y, int32_t W) {
    auto* e = new TEdit(this);
    e->SetName(Name);
    e->SetParent(P);
    e->SetBounds(X, Y, W, 21);
    SetEditFont(*e, Font);
    m.edits[Name] = e;
    e->OnChange = [this](TObject*) {
      if (!impl_->syncing) ToState();
    };
    return e;
  };
  auto group = [&](TWinControl* P, const std::string& Caption, int32_t X, int32_t Y, int32_t W, int32_t H) {
    auto* g = new TGroupBox(this);
    g->SetParent(P);
    g->Font = Font;
    g->SetCaption(Caption);
    g->SetBounds(X, Y, W, H);
    return g;
  };
  auto check = [&](TWinControl* P, const std::string& Caption, int32_t X, int32_t Y, int32_t W) {
    auto* c = new TAdvOfficeCheckBox(this);
    c->SetParent(P);
    c->Font = Font;
    c->SetCaption(Caption);
    c->SetBounds(X, Y, W, 20);
    return c;
  };
  auto combo = [&](TWinControl* P, const std::vector<std::string>& Items, int32_t X, int32_t Y, int32_t W) {
    auto* c = new TAdvOfficeComboBox(this);
    c->SetParent(P);
    c->Font = Font;
    c->Items = Items;
    c->SetBounds(X, Y, W, 21);
    return c;
  };
  // Every handler: controls to state, the rule, state back to controls.
  auto handler = [this](void (TznPDFSettingsPresenter::*Fn)()) {
    return [this, Fn](TObject*) {
      if (impl_->syncing) return;
      ToState();
      (Presenter.*Fn)();
      FromState();
    };
  };

  // General
  TTabSheet* tsDocInfo = Pages->AddPage("General");
  TGroupBox* gbDocInfo = group(tsDocInfo, "Document Information", 8, 8, 330, 270);
  const char* infoLabels[] = {"Title:", "Subject:", "Author:", "Keywords:", "Creator:", "Producer: ", "PDF Version:",
                              "No. of Pages:"};
  const char* infoEdits[] = {"edtTitle",   "edtDocSubject", "edtAuthor",  "edtKeywords",
                             "edtCreator", "edtProducer",   "edtVersion", "edtNoPages"};
  for (int i = 0; i < 8; ++i) {
    label(gbDocInfo, infoLabels[i], 12, 26 + i * 30, 96);
    TEdit* e = edit(gbDocInfo, infoEdits[i], 110, 23 + i * 30, 208);
    // Rows 4 to 7, Creator to No. of Pages, are display only, which is why ToState does not read
    // them.
    if (i >= 4) {
      SetEditReadOnly(*e, true);
      e->SetColor(clInactiveBorder);
    }
  }
  m.chkOpenAfterSave = check(tsDocInfo, "Open After Save", 12, 290, 200);

  // Security
  TTabSheet* tsSecurity = Pages->AddPage("Security");
  m.chkEnableEncryption = check(tsSecurity, "Encrypt Document ", 12, 8, 200);
  m.gbEncryption = group(tsSecurity, "", 8, 32, 330, 328);
  const char* pwLabels[] = {"Owner Password:", "Confirm Owner Password:", "User Password:", "Confirm User Password:"};
  const char* pwEdits[] = {"edtOwnerPassword", "edtConfirmOwnerPassword", "edtUserPassword",
                           "edtConfirmUserPassword"};
  for (int i = 0; i < 4; ++i) {
    label(m.gbEncryption, pwLabels[i], 12, 14 + i * 28, 160);
    SetEditPasswordChar(*edit(m.gbEncryption, pwEdits[i], 176, 11 + i * 28, 142), '*');
  }
  m.rgEncryptionLevel = new TRadioGroup(this);
  m.rgEncryptionLevel->SetParent(m.gbEncryption);
  m.rgEncryptionLevel->Font = Font;
  m.rgEncryptionLevel->SetBounds(12, 124, 306, 44);
  m.rgEncryptionLevel->SetItems(kEncryptionLevels, 2);
  label(m.gbEncryption, "User Permissions", 12, 176, 200);
  m.chklstUserPermissions = new TCheckListBox(this);
  m.chklstUserPermissions->SetParent(m.gbEncryption);
  m.chklstUserPermissions->Font = Font;
  m.chklstUserPermissions->SetBounds(12, 194, 306, 124);
  m.chklstUserPermissions->ItemHeight = 15;
  m.chklstUserPermissions->SetItems(kUserPermissions);

  // View
  TTabSheet* tsView = Pages->AddPage("View");
  label(tsView, "Page Layout", 12, 12, 100);
  m.cbPageLayout = combo(tsView, kPageLayouts, 130, 9, 200);
  label(tsView, "Page Mode", 12, 40, 100);
  m.cbPageMode = combo(tsView, kPageModes, 130, 37, 200);
  TGroupBox* gbPresentationMode = group(tsView, "Presentation Mode", 8, 66, 330, 172);
  label(gbPresentationMode, "Page Transition Effect:", 10, 22, 160);
  m.cbPageTransitionEffect = combo(gbPresentationMode, kTransitionEffects, 10, 40, 306);
  label(gbPresentationMode, "Page Transition Duration:", 10, 70, 170);
  edit(gbPresentationMode, "edtDur", 184, 67, 50);
  label(gbPresentationMode, "Secs", 240, 70, 40);
  TGroupBox* gbRange = group(gbPresentationMode, "Presentation Page range", 8, 94, 312, 72);
  m.rbAllPages = new TAdvOfficeRadioButton(this);
  m.rbAllPages->SetParent(gbRange);
  m.rbAllPages->Font = Font;
  m.rbAllPages->SetCaption("All Pages");
  m.rbAllPages->SetBounds(8, 18, 90, 20);
  m.rbPages = new TAdvOfficeRadioButton(this);
  m.rbPages->SetParent(gbRange);
  m.rbPages->Font = Font;
  m.rbPages->SetCaption("Pages:");
  m.rbPages->SetBounds(100, 18, 70, 20);
  edit(gbRange, "edtPresentationPages", 172, 17, 130);
  TLabel* hint = label(gbRange, "Enter page numbers and/or page ranges separated by commas. For example, 1,3,5-12", 8,
                       40, 296);
  hint->WordWrap = true;
  hint->SetHeight(28);
  hint->Font.Size = 7;
  label(tsView, "Viewer Preferences", 12, 244, 200);
  m.chklstViewerPreferences = new TCheckListBox(this);
  m.chklstViewerPreferences->SetParent(tsView);
  m.chklstViewerPreferences->Font = Font;
  m.chklstViewerPreferences->SetBounds(8, 262, 330, 100);
  m.chklstViewerPreferences->ItemHeight = 16;
  m.chklstViewerPreferences->SetItems(kViewerPreferences);

  // Email
  TTabSheet* tsEmailDoc = Pages->AddPage("Email");
  m.chkEmailAfterSave = check(tsEmailDoc, "Email After Save", 12, 6, 200);
  m.gbConnection = group(tsEmailDoc, "", 8, 28, 330, 90);
  const char* conn[] = {"Host:", "UserID:", "Password:"};
  const char* connEdits[] = {"edtHost", "edtUserID", "edtPassword"};
  for (int i = 0; i < 3; ++i) {
    label(m.gbConnection, conn[i], 12, 11 + i * 26, 80);
    edit(m.gbConnection, connEdits[i], 96, 8 + i * 26, 222);
  }
  SetEditPasswordChar(*m.edits["edtPassword"], '*');
  m.gbAddresses = group(tsEmailDoc, "", 8, 124, 330, 114);
  const char* addr[] = {"From:", "To:", "CC:", "BCC:"};
  const char* addrEdits[] = {"edtFrom", "edtTo", "edtCC", "edtBCC"};
  for (int i = 0; i < 4; ++i) {
    label(m.gbAddresses, addr[i], 12, 11 + i * 26, 80);
    edit(m.gbAddresses, addrEdits[i], 96, 8 + i * 26, 222);
  }
  m.gbMessage = group(tsEmailDoc, "", 8, 244, 330, 120);
  label(m.gbMessage, "Subject:", 12, 11, 80);
  edit(m.gbMessage, "edtSubject", 96, 8, 222);
  label(m.gbMessage, "Message:", 12, 38, 80);
  m.memoBody = new TMemo(this);
  m.memoBody->SetParent(m.gbMessage);
  m.memoBody->SetBounds(96, 36, 222, 76);

  // Compress
  TTabSheet* tsCompress = Pages->AddPage("Compress");
  m.chkCompressDoc = check(tsCompress, "Compress Document", 12, 8, 200);
  m.gbCompType = group(tsCompress, "", 8, 32, 330, 84);
  label(m.gbCompType, "Compression Type", 12, 16, 140);
  m.cbCompType = combo(m.gbCompType, kCompTypes, 160, 13, 158);
  label(m.gbCompType, "Compression Level", 12, 48, 140);
  m.cbCompLevel = combo(m.gbCompType, kCompLevels, 160, 45, 158);

  btnOK = new TAdvGlowButton(this);
  btnOK->SetParent(this);
  btnOK->SetCaption("OK");
  btnOK->Font = Font;
  btnOK->SetBounds(196, 414, 75, 26);
  btnCancel = new TAdvGlowButton(this);
  btnCancel->SetParent(this);
  btnCancel->SetCaption("Cancel");
  btnCancel->Font = Font;
  btnCancel->SetBounds(281, 414, 75, 26);
  // Cancel needs no handler of its own: edits live in the controls and State, so closing leaves
  // the record as it was.
  btnCancel->ModalResult = mrCancel;
  // ToState first collects controls without an event of their own, such as Page Mode and the
  // message. The presenter must then write the record before it is copied to the component.
  // ModalResult is set last, once everything is stored.
  btnOK->OnClick = [this](TObject*) {
    ToState();
    Presenter.btnOKClick();
    // The settings the dialog owns go back into the component it shows.
    if (Document) {
      Document->OpenAfterSave = Record.OpenAfterSave;
      Document->EMailAfterSave = Record.EMailAfterSave;
      Document->EMailInfo = Record.EMailInfo;
    }
    ModalResult = mrOk;
  };
  KeyPreview = true;
  OnKeyUp = [this](TObject*, uint16_t& Key, TShiftState) {
    if (Key == VK_ESCAPE) ModalResult = mrCancel;
  };

  m.chkEnableEncryption->OnClick = handler(&TznPDFSettingsPresenter::chkEnableEncryptionClick);
  m.chkEmailAfterSave->OnClick = handler(&TznPDFSettingsPresenter::chkEmailAfterSaveClick);
  m.chkCompressDoc->OnClick = handler(&TznPDFSettingsPresenter::chkCompressDocClick);
  m.cbCompType->OnChange = handler(&TznPDFSettingsPresenter::cbCompTypeChange);
  m.cbPageLayout->OnChange = handler(&TznPDFSettingsPresenter::cbPageLayoutChange);
  m.cbPageTransitionEffect->OnChange = handler(&TznPDFSettingsPresenter::cbPageTransitionEffectChange);
  m.rbAllPages->OnClick = handler(&TznPDFSettingsPresenter::rbAllPagesClick);
  m.rbPages->OnClick = handler(&TznPDFSettingsPresenter::rbPagesClick);
  m.edits["edtDur"]->OnKeyPress = [this](TObject*, char& Key) { Presenter.edtDurKeyPress(Key); };
  // The key argument does not fit the common wrapper, so the same round trip is done here. It runs
  // before the character is in the edit, so State still holds the old text.
  m.edits["edtPresentationPages"]->OnKeyPress = [this](TObject*, char& Key) {
    ToState();
    Presenter.edtPresentationPagesKeyPress(Key);
    FromState();
  };
  Presenter.ShowInfo = [this](const std::string& Text) { ShowInformation(this, Caption(), Text); };
  OnShow = [this](TObject*) {
    Presenter.FormShow();
    FromState();
  };

  Presenter.FormCreate();
  FromState();
  DoCreate();
}

// Returns nullptr for an unknown name; find is used because operator[] would add an empty entry.
TEdit* TznPDFSettingsDlg::Edit(const std::string& Name) const {
  auto it = impl_->edits.find(Name);
  return it == impl_->edits.end() ? nullptr : it->second;
}

// Copies the controls into State in one sweep, so whichever event fires, the rule sees the whole
// form. The enabled flags are left out because State is their source.
void TznPDFSettingsDlg::ToState() {
  Impl& m = *impl_;
  TznSettingsState& s = Presenter.State;
  // The name must be one that Build registered, since operator[] gives a null pointer for any
  // other.
  auto text = [&](const char* N) { return m.edits[N]->Text(); };
  s.Title = text("edtTitle");
  s.Subject = text("edtDocSubject");
  s.Author = text("edtAuthor");
  s.Keywords = text("edtKeywords");
  s.OpenAfterSave = m.chkOpenAfterSave->Checked();
  s.EnableEncryption = m.chkEnableEncryption->Checked();
  s.EncryptionLevel = m.rgEncryptionLevel->ItemIndex();
  s.OwnerPassword = text("edtOwnerPassword");
  s.ConfirmOwnerPassword = text("edtConfirmOwnerPassword");
  s.UserPassword = text("edtUserPassword");
  s.ConfirmUserPassword = text("edtConfirmUserPassword");
  for (int i = 0; i < 8; ++i) s.UserPermissions[i] = m.chklstUserPermissions->Checked(i);
  s.PageLayout = m.cbPageLayout->ItemIndex();
  s.PageMode = m.cbPageMode->ItemIndex();
  s.TransitionEffect = m.cbPageTransitionEffect->ItemIndex();
  s.Duration = text("edtDur");
  s.AllPages = m.rbAllPages->Checked();
  s.PresentationPages = text("edtPresentationPages");
  for (int i = 0; i < 6; ++i) s.ViewerPreferences[i] = m.chklstViewerPreferences->Checked(i);
  s.EmailAfterSave = m.chkEmailAfterSave->Checked();
  s.Host = text("edtHost");
  s.UserID = text("edtUserID");
  s.Password = text("edtPassword");
  s.From = text("edtFrom");
  s.To = text("edtTo");
  s.CC = text("edtCC");
  s.BCC = text("edtBCC");
  s.Subject2 = text("edtSubject");
  s.Body = m.memoBody->Text();
  s.CompressDoc = m.chkCompressDoc->Checked();
  s.CompType = m.cbCompType->ItemIndex();
  s.CompLevel = m.cbCompLevel->ItemIndex();
}

// Writes State into the controls. Mail fields, passwords and the message are not written: they
// only travel from the form to State, so clearing them in State would not show.
void TznPDFSettingsDlg::FromState() {
  Impl& m = *impl_;
  m.syncing = true;
  const TznSettingsState& s = Presenter.State;
  // An edit that already has the right text is not set again, so the field the user is typing in
  // is left undisturbed.
  auto set = [&](const char* N, const std::string& V) {
    if (m.edits[N]->Text() != V) m.edits[N]->SetText(V);
  };
  set("edtTitle", s.Title);
  set("edtDocSubject", s.Subject);
  set("edtAuthor", s.Author);
  set("edtKeywords", s.Keywords);
  set("edtCreator", s.Creator);
  set("edtProducer", s.Producer);
  set("edtVersion", s.Version);
  set("edtNoPages", s.NoPages);
  // Check boxes change silently here: their click events are the handlers.
  auto setCheck = [](TAdvOfficeCheckBox* C, bool V) {
    if (C->Checked() == V) return;
    TSenderEvent keep = std::move(C->OnClick);
    C->OnClick = nullptr;
    C->SetChecked(V);
    C->OnClick = std::move(keep);
  };
  setCheck(m.chkOpenAfterSave, s.OpenAfterSave);
  setCheck(m.chkEnableEncryption, s.EnableEncryption);
  if (m.rgEncryptionLevel->ItemIndex() != s.EncryptionLevel) m.rgEncryptionLevel->SetItemIndex(s.EncryptionLevel);
  for (int i = 0; i < 8; ++i) m.chklstUserPermissions->SetChecked(i, s.UserPermissions[i]);
  m.cbPageLayout->SetItemIndex(s.PageLayout);
  m.cbPageMode->SetItemIndex(s.PageMode);
  m.cbPageTransitionEffect->SetItemIndex(s.TransitionEffect);
  set("edtDur", s.Duration);
  // State has one flag for the two buttons, so false means pressing Pages. The button's own event
  // is taken off for the click, and comparing first avoids a needless one.
  if (s.AllPages != m.rbAllPages->Checked()) {
    TAdvOfficeRadioButton* b = s.AllPages ? m.rbAllPages : m.rbPages;
    TSenderEvent keep = std::move(b->OnClick);
    b->OnClick = nullptr;
    b->Click();
    b->OnClick = std::move(keep);
  }
  set("edtPresentationPages", s.PresentationPages);
  m.edits["edtPresentationPages"]->SetEnabled(s.PresentationPagesEnabled);
  m.edits["edtPresentationPages"]->SetColor(clWindow);
  for (int i = 0; i < 6; ++i) m.chklstViewerPreferences->SetChecked(i, s.ViewerPreferences[i]);
  setCheck(m.chkEmailAfterSave, s.EmailAfterSave);
  setCheck(m.chkCompressDoc, s.CompressDoc);
  // If setting the type raises its change event, syncing keeps the type rule from running;
  // otherwise the level 1 from FormShow would turn into 3.
  m.cbCompType->SetItemIndex(s.CompType);
  m.cbCompLevel->SetItemIndex(s.CompLevel);
  SetControlsEnabled(*m.gbEncryption, s.EncryptionEnabled);
  SetControlsEnabled(*m.gbConnection, s.EmailGroupsEnabled);
  SetControlsEnabled(*m.gbAddresses, s.EmailGroupsEnabled);
  SetControlsEnabled(*m.gbMessage, s.EmailGroupsEnabled);
  SetControlsEnabled(*m.gbCompType, s.CompTypeEnabled);
  // Must follow the group call, which enables everything inside, the level list included.
  // Runlength then locks the level again; with the whole group off, the list simply stays
  // disabled.
  if (s.CompTypeEnabled) m.cbCompLevel->SetEnabled(s.CompLevelEnabled);
  if (s.ActiveTab >= 0 && s.ActiveTab < Pages->PageCount()) Pages->SetActivePage(Pages->Pages(s.ActiveTab));
  m.syncing = false;
}

}  // namespace toolkit
