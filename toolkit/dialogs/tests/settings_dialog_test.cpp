// The settings dialog: its rules driven through the presenter, and the form
// wired to them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "znSettingsDlg.h"

#include <QTimer>

#include "toolkit/document/znCstPDFDoc.h"

namespace {

using namespace toolkit;

// The record the presenter tests start from. The ViewerPreferences flags follow the order of
// kViewerPreferences, so Hide Toolbars, Fit Window and Display Document Title are on here.
TznSettingsDocument Doc() {
  TznSettingsDocument d;
  d.Title = u"A title";
  d.Author = u"Zo\u00EB";
  d.PageCount = 12;
  d.ViewerPreferences = {true, false, false, true, false, true};
  d.EMailAfterSave = true;
  return d;
}

// Separates what FormShow copies from the record and what it sets itself: the version stays empty,
// and the duration and level get fixed starting values.
TEST(SettingsPresenter, ShowReadsTheDocument) {
  TznSettingsDocument d = Doc();
  TznPDFSettingsPresenter p(d);
  p.FormCreate();
  EXPECT_FALSE(p.State.CompTypeEnabled);
  p.FormShow();
  EXPECT_EQ(p.State.Title, "A title");
  EXPECT_EQ(p.State.Author, "Zo\xEB");
  EXPECT_EQ(p.State.NoPages, "12");
  EXPECT_EQ(p.State.Version, "");
  EXPECT_EQ(p.State.Duration, "1");
  EXPECT_TRUE(p.State.CompressDoc);
  EXPECT_EQ(kCompLevels[p.State.CompLevel], "Fastest");
  EXPECT_TRUE(p.State.EmailAfterSave);
  EXPECT_TRUE(p.State.EmailGroupsEnabled);
  EXPECT_EQ(p.State.ViewerPreferences, d.ViewerPreferences);
}

// Sets State by hand before each call, as the form's ToState would, because a rule reads the
// control's new value from there and may overwrite it.
TEST(SettingsPresenter, ControlRules) {
  TznSettingsDocument d = Doc();
  TznPDFSettingsPresenter p(d);
  p.FormCreate();
  p.FormShow();
  p.State.CompType = 1;
  p.cbCompTypeChange();
  EXPECT_FALSE(p.State.CompLevelEnabled);
  EXPECT_EQ(kCompLevels[p.State.CompLevel], "None");
  p.State.CompType = 0;
  p.cbCompTypeChange();
  EXPECT_TRUE(p.State.CompLevelEnabled);
  // Going back to Flate picks Maximum, not the Fastest that FormShow had chosen.
  EXPECT_EQ(kCompLevels[p.State.CompLevel], "Maximum");

  // A transition effect forces Single Page, index 1, both when the effect is chosen and when
  // another layout is picked afterwards: 4 goes back to 1.
  p.State.TransitionEffect = 3;
  p.cbPageTransitionEffectChange();
  EXPECT_EQ(kPageLayouts[p.State.PageLayout], "Single Page");
  p.State.PageLayout = 4;
  p.cbPageLayoutChange();
  EXPECT_EQ(p.State.PageLayout, 1);

  std::string typed;
  for (char c : std::string("3-5x")) {
    // The handler takes the key by reference and sets it to 0 to drop it, so only the kept
    // characters are collected.
    char k = c;
    p.edtPresentationPagesKeyPress(k);
    if (k) typed += k;
  }
  EXPECT_EQ(typed, "3-5");
  EXPECT_FALSE(p.State.AllPages);
  char k = 'a';
  p.edtDurKeyPress(k);
  EXPECT_EQ(k, 0);
  // Backspace arrives as a character too and must pass, or the field could not be corrected.
  k = '\b';
  p.edtDurKeyPress(k);
  EXPECT_EQ(k, '\b');
  p.State.PresentationPages = "1-2";
  p.State.AllPages = true;
  p.rbAllPagesClick();
  EXPECT_EQ(p.State.PresentationPages, "");
}

// A refusal has to undo the tick, since the box has already switched when its click handler runs.
TEST(SettingsPresenter, EncryptionNeedsTheOwner) {
  TznSettingsDocument d = Doc();
  d.IsOwner = false;
  TznPDFSettingsPresenter p(d);
  std::string shown;
  p.ShowInfo = [&](const std::string& S) { shown = S; };
  p.FormCreate();
  p.FormShow();
  p.State.EnableEncryption = false;  // the user unticks it
  p.chkEnableEncryptionClick();
  EXPECT_EQ(shown, "Only the owner can change the encryption settings");
  EXPECT_TRUE(p.State.EnableEncryption);
  EXPECT_FALSE(p.State.EncryptionEnabled);
  // The presenter works on d itself and reads IsOwner at each click, so the change counts without
  // another FormShow.
  d.IsOwner = true;
  p.State.EnableEncryption = true;
  p.chkEnableEncryptionClick();
  EXPECT_TRUE(p.State.EncryptionEnabled);
}

// The record's title must survive OK although State.Title was edited, and the mail details must
// survive while mailing is off.
TEST(SettingsPresenter, OkWritesOnlyItsSettings) {
  TznSettingsDocument d = Doc();
  d.EMailAfterSave = false;
  d.EMailInfo.Host = "kept";
  d.EMailInfo.Body = "Hello";
  TznPDFSettingsPresenter p(d);
  p.FormCreate();
  p.FormShow();
  p.State.Title = "changed";
  p.State.OpenAfterSave = false;
  p.btnOKClick();
  EXPECT_FALSE(d.EMailAfterSave);
  EXPECT_EQ(d.EMailInfo.Host, "kept");
  EXPECT_FALSE(d.OpenAfterSave);
  EXPECT_EQ(d.Title, u"A title");
  EXPECT_EQ(CompressionKind, 0);
  EXPECT_EQ(CompressionLevel, 3);

  // A second OK on the same presenter, now with mailing on. Body is added to the stored Hello, and
  // the trailing comma in To must not yield an empty recipient.
  p.State.EmailAfterSave = true;
  p.State.Host = "smtp";
  p.State.To = "a@x, b@y,";
  p.State.Body = " world";
  p.State.CompType = 1;
  p.State.CompLevel = 0;
  p.btnOKClick();
  EXPECT_TRUE(d.EMailAfterSave);
  EXPECT_EQ(d.EMailInfo.Host, "smtp");
  EXPECT_EQ(d.EMailInfo.Body, "Hello world");
  EXPECT_EQ(d.EMailInfo.RecipientList, (std::vector<std::string>{"a@x", "b@y"}));
  EXPECT_EQ(CompressionKind, 1);
  EXPECT_EQ(CompressionLevel, 0);
}

TEST(SettingsForm, WiredToThePresenter) {
  TznSettingsDocument d = Doc();
  TznPDFSettingsDlg dlg(nullptr, d);
  ASSERT_TRUE(dlg.OnShow);
  dlg.OnShow(&dlg);
  EXPECT_EQ(dlg.Edit("edtTitle")->Text(), "A title");
  EXPECT_EQ(dlg.Edit("edtNoPages")->Text(), "12");
  EXPECT_EQ(dlg.Pages->PageCount(), 5);
  EXPECT_EQ(dlg.Pages->Pages(4)->Caption(), "Compress");
  // Typing into the page range: digits go in and switch to "Pages:", a
  // letter is dropped before the edit sees it.
  QWidget* e = dlg.Edit("edtPresentationPages")->Widget();
  for (auto [key, text] : {std::pair{Qt::Key_3, "3"}, {Qt::Key_Minus, "-"}, {Qt::Key_5, "5"}, {Qt::Key_Q, "q"}}) {
    QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
    QApplication::sendEvent(e, &ev);
  }
  EXPECT_EQ(dlg.Edit("edtPresentationPages")->Text(), "3-5");
  EXPECT_FALSE(dlg.Presenter.State.AllPages);
  dlg.btnOK->Click();
  EXPECT_EQ(dlg.ModalResult, plat::mrOk);
  EXPECT_TRUE(d.OpenAfterSave);
}

// A component with a small document of its own making.
void MakeDocument(TznPDFDocument& Doc) {
  Doc.MeasurementUnit = muPoints;
  Doc.InsertBlankPage(1, 200, 200);
  Doc.InsertBlankPage(2, 200, 200);
  Doc.GetDocInfo()->SetTitle(u"From the component");
  Doc.GetViewerPreferences()->SetFitWindow(true);
}

TEST(SettingsForm, ShownByTheComponentAndWritingIntoIt) {
  TznPDFDocument doc;
  MakeDocument(doc);
  // Without this, OK would leave EMailInfo alone and the recipients typed below would not arrive.
  doc.EMailAfterSave = true;
  TznPDFSettingsDlg dlg(nullptr);
  doc.SettingsDialog = &dlg;
  std::string title, pages;
  bool fit = false;
  // ShowSettingsDialog does not return until the dialog closes, so the user's part is queued
  // beforehand and runs inside the modal loop. Its OK click is what ends the call.
  QTimer::singleShot(50, [&] {
    title = dlg.Edit("edtTitle")->Text();
    pages = dlg.Edit("edtNoPages")->Text();
    fit = dlg.Presenter.State.ViewerPreferences[3];
    dlg.Edit("edtTo")->SetText("ann@example.org, bob@example.org");
    dlg.Edit("edtSubject")->SetText("Report");
    dlg.btnOK->Click();
  });
  EXPECT_EQ(doc.ShowSettingsDialog(), kDialogOK);
  EXPECT_EQ(title, "From the component");
  EXPECT_EQ(pages, "2");
  EXPECT_TRUE(fit);
  EXPECT_TRUE(doc.OpenAfterSave);
  EXPECT_TRUE(doc.EMailAfterSave);
  EXPECT_EQ(doc.EMailInfo.RecipientList, (std::vector<std::string>{"ann@example.org", "bob@example.org"}));
  EXPECT_EQ(doc.EMailInfo.Subject, "Report");
  // The component is unbound after the showing, so the dialog keeps no pointer to a document that
  // may go away first.
  EXPECT_EQ(dlg.GetDocument(), nullptr);
}

// Closing the dialog instead of pressing OK must stop the save before a byte is written and leave
// the document loaded.
TEST(SettingsForm, CancelledSetupDialogCancelsTheSave) {
  TznPDFDocument doc;
  MakeDocument(doc);
  doc.ShowSetupDialog = true;
  // No dialog supplied: the component makes one, which the user closes.
  InstallSettingsDialog();
  QTimer::singleShot(50, [] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    w->close();
  });
  plat::TMemoryStream out;
  doc.SaveToStream(&out);
  EXPECT_EQ(out.Size(), 0);
  EXPECT_TRUE(doc.IsLoaded());
  EXPECT_FALSE(doc.OpenAfterSave);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object, which picks its platform when it is made. The last
  // argument, 0, keeps a value already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  plat::TApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
