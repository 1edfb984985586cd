#include "platform/PlatDialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QPixmap>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>

#include <filesystem>

#include "platform/PlatQt.h"

namespace plat {
namespace {

std::vector<std::string> Split(const std::string& S, char Sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : S) {
    if (c == Sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

}  // namespace

std::string PlainExtension(const TFileFilter& F) {
  if (F.Masks.empty()) return "";
  const std::string& mask = F.Masks.front();
  if (mask.size() > 2 && mask.compare(0, 2, "*.") == 0 && mask.find_first_of("*?", 2) == std::string::npos)
    return mask.substr(2);
  return "";
}

std::string FilterDisplayText(const TFileFilter& F) {
  std::string text = F.Description;
  if (!text.empty() && text.back() == ')') {
    const size_t open = text.rfind('(');
    if (open != std::string::npos && text.find('*', open) != std::string::npos) text.erase(open);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::string masks;
  for (const auto& m : F.Masks) masks += (masks.empty() ? "" : " ") + m;
  return text + " (" + masks + ")";
}

namespace {

// Qt's open dialog answers with the files selected in its list, and the
// list shows only what the chosen filter lets through: a name typed into the
// name box that the filter hides would be dropped without a word. Here the
// names in the name box are the answer as typed, whatever the filter shows;
// a name that is no file is refused with Qt's own message, and a folder or a
// pattern is left to Qt (it opens the folder or filters the list).
class TOpenFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  QStringList Typed;  // the names taken from the name box, as full paths

  void accept() override {
    QStringList names;
    if (acceptMode() == AcceptOpen && TypedNames(names)) {
      for (const QString& name : names)
        if (!QFileInfo(name).isFile()) {
          QMessageBox::warning(this, windowTitle(),
                               tr("%1\nFile not found.\nPlease verify the correct file name was given.")
                                   .arg(QFileInfo(name).fileName()));
          return;
        }
      Typed = names;
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
  }

 private:
  // The names in the name box: one name, or several each in double quotes.
  // False when the box is empty or names a folder or a pattern.
  bool TypedNames(QStringList& Names) const {
    const auto* edit = findChild<QLineEdit*>("fileNameEdit");
    if (!edit) return false;
    const QString text = edit->text();
    QStringList tokens;
    if (text.contains(u'"')) {
      const QStringList parts = text.split(u'"');
      for (qsizetype i = 1; i < parts.size(); i += 2) tokens << parts[i];
    } else {
      tokens << text.trimmed();
    }
    const QDir dir = directory();
    for (const QString& token : tokens) {
      if (token.isEmpty()) continue;
      if (token.contains(u'*') || token.contains(u'?')) return false;
      QString path = token;
      if (path == u"~" || path.startsWith(u"~/")) path = QDir::homePath() + path.mid(1);
      path = QDir::cleanPath(dir.absoluteFilePath(path));
      if (QFileInfo(path).isDir()) return false;
      Names << path;
    }
    if (fileMode() == ExistingFile && Names.size() > 1) Names = Names.mid(0, 1);
    return !Names.isEmpty();
  }
};

class TQtDialogDriver : public TDialogDriver {
 public:
  TFileDialogAnswer RunFileDialog(const TFileDialogRequest& R) override {
    TOpenFileDialog d(nullptr, FromAnsi(R.Title), QString::fromUtf8(R.InitialDir.c_str()));
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setAcceptMode(R.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(R.Save                                  ? QFileDialog::AnyFile
                  : (R.Options & ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                          : QFileDialog::ExistingFile);
    if (!R.Save || !(R.Options & ofOverwritePrompt)) d.setOption(QFileDialog::DontConfirmOverwrite);
    QStringList filters;
    for (const auto& f : R.Filters) filters << FromAnsi(FilterDisplayText(f));
    if (!filters.isEmpty()) {
      d.setNameFilters(filters);
      if (R.FilterIndex >= 1 && R.FilterIndex <= filters.size()) d.selectNameFilter(filters[R.FilterIndex - 1]);
    }
    // Files the filter does not list are shown greyed rather than hidden,
    // so that a name typed for one of them is a name the dialog can open.
    if (!R.Save)
      if (auto* model = d.findChild<QFileSystemModel*>()) model->setNameFilterDisables(true);
    if (R.Save) {
      // A typed name without an extension takes the chosen filter's, so the
      // overwrite question is asked about the file that will be written.
      auto suffix = [&R, &filters](const QString& Filter) {
        const qsizetype i = filters.indexOf(Filter);
        return i < 0 ? QString() : FromAnsi(PlainExtension(R.Filters[static_cast<size_t>(i)]));
      };
      d.setDefaultSuffix(suffix(d.selectedNameFilter()));
      QObject::connect(&d, &QFileDialog::filterSelected, &d,
                       [&d, suffix](const QString& Filter) { d.setDefaultSuffix(suffix(Filter)); });
    }
    if (!R.FileName.empty()) d.selectFile(QString::fromUtf8(R.FileName.c_str()));
    TFileDialogAnswer a;
    if (d.exec() != QDialog::Accepted) return a;
    a.Accepted = true;
    for (const QString& f : d.Typed.isEmpty() ? d.selectedFiles() : d.Typed) a.Files.push_back(f.toUtf8().toStdString());
    a.FilterIndex = static_cast<int32_t>(filters.indexOf(d.selectedNameFilter())) + 1;
    if (a.FilterIndex < 1) a.FilterIndex = R.FilterIndex;
    return a;
  }
  bool RunColorDialog(TColor& Color) override {
    const QColor c = QColorDialog::getColor(QColor(GetRValue(Color), GetGValue(Color), GetBValue(Color)));
    if (!c.isValid()) return false;
    Color = RGBColor(c.red(), c.green(), c.blue());
    return true;
  }
};

std::unique_ptr<TDialogDriver>& Driver() {
  static std::unique_ptr<TDialogDriver> d = std::make_unique<TQtDialogDriver>();
  return d;
}

}  // namespace

std::vector<TFileFilter> ParseFilter(const std::string& Filter) {
  std::vector<TFileFilter> out;
  if (Filter.empty()) return out;
  const auto parts = Split(Filter, '|');
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    TFileFilter f;
    f.Description = parts[i];
    for (const auto& m : Split(parts[i + 1], ';'))
      if (!m.empty()) f.Masks.push_back(m);
    out.push_back(std::move(f));
  }
  return out;
}

std::unique_ptr<TDialogDriver> SetDialogDriver(std::unique_ptr<TDialogDriver> D) {
  auto old = std::move(Driver());
  Driver() = D ? std::move(D) : std::make_unique<TQtDialogDriver>();
  return old;
}

bool TOpenDialog::Execute() {
  TFileDialogRequest r;
  r.Save = IsSave();
  r.Title = Title;
  r.InitialDir = InitialDir;
  r.FileName = FileName;
  r.Filters = ParseFilter(Filter);
  r.FilterIndex = FilterIndex;
  r.Options = Options;
  const TFileDialogAnswer a = Driver()->RunFileDialog(r);
  if (!a.Accepted || a.Files.empty()) return false;
  Files = a.Files;
  FileName = a.Files.front();
  FilterIndex = a.FilterIndex;
  // A saved name without an extension gets the chosen filter's, when that
  // filter names one plain extension, else the default one.
  if (r.Save && !DefaultExt.empty() && std::filesystem::path(FileName).extension().empty()) {
    std::string ext;
    if (FilterIndex >= 1 && FilterIndex <= static_cast<int32_t>(r.Filters.size()))
      ext = PlainExtension(r.Filters[FilterIndex - 1]);
    FileName += "." + (ext.empty() ? DefaultExt : ext);
  }
  return true;
}

bool GrabAndCloseModalDialog(std::string& Png) {
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  if (!dialog) return false;
  const QPixmap picture = dialog->grab();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const bool ok = picture.save(&buffer, "PNG");
  dialog->reject();
  Png.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
  return ok;
}

bool TypeIntoModalFileDialog(const std::string& Text) {
  auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  if (!dialog) return false;
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
  if (!edit || !buttons) return false;
  QPushButton* accept = buttons->button(dialog->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                                        : QDialogButtonBox::Save);
  if (!accept) return false;
  // Keys go where a user's keys go: to the name box of the active dialog,
  // once it has the focus (the dialog rewrites an unfocused box from its
  // list's selection as names are typed). Not yet: the caller asks again.
  if (!dialog->isActiveWindow()) return false;
  if (!edit->hasFocus()) {
    edit->setFocus(Qt::MouseFocusReason);
    if (!edit->hasFocus()) return false;
  }
  for (const QChar c : QString::fromUtf8(Text.c_str())) {
    // Qt's key codes of printable characters are their upper-case codes.
    const int key = c.toUpper().unicode();
    const Qt::KeyboardModifiers shift = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
    QKeyEvent press(QEvent::KeyPress, key, shift, QString(c));
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, key, shift, QString(c));
    QApplication::sendEvent(edit, &release);
  }
  const QPoint global = accept->mapToGlobal(accept->rect().center());
  QWidget* target = dialog->childAt(dialog->mapFromGlobal(global));
  if (!target) return false;
  const QPointF local = target->mapFromGlobal(QPointF(global));
  // The click is posted, so that a box it opens (a name that is no file)
  // runs from the dialog's own loop and not inside the caller's timer.
  QApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton,
                                                  Qt::LeftButton, Qt::NoModifier));
  QApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, local, QPointF(global), Qt::LeftButton,
                                                  Qt::NoButton, Qt::NoModifier));
  return true;
}

bool TColorDialog::Execute() { return Driver()->RunColorDialog(Color); }

}  // namespace plat
