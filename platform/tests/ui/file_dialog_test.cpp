// The file dialog the program really shows: each filter listed once with its
// masks, and a typed name without an extension saved under the chosen
// filter's extension.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <filesystem>

#include "platform/PlatDialogs.h"

using namespace plat;

namespace {

TEST(QtFileDialog, ListsEachFilterOnceAndATypedNameTakesTheChosenFiltersExtension) {
  SetDialogDriver(nullptr);
  const std::string dir = std::filesystem::temp_directory_path().string();
  struct Case {
    int32_t Index;
    const char* Typed;
    std::string Expected;
  } cases[] = {
      {2, "scan", dir + "/scan.png"},
      {1, "scan", dir + "/scan.pdf"},
      {3, "scan", dir + "/scan.pdf"},  // "*.*" names no extension: the default
      {2, "scan.jpeg", dir + "/scan.jpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed + std::to_string(c.Index));
    TSaveDialog save(nullptr);
    save.Filter = "Portable Document Format(*.pdf)|*.pdf|Pictures (*.png)|*.png|All|*.*";
    save.FilterIndex = c.Index;
    save.DefaultExt = "pdf";
    save.InitialDir = dir;
    QStringList shown;
    QTimer::singleShot(200, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      shown = d->nameFilters();
      if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) edit->setText(c.Typed);
      QMetaObject::invokeMethod(d, "accept");
    });
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(shown, (QStringList{"Portable Document Format (*.pdf)", "Pictures (*.png)", "All (*.*)"}));
    EXPECT_EQ(save.FileName, c.Expected);
    EXPECT_EQ(save.FilterIndex, c.Index);
  }
}

}  // namespace
