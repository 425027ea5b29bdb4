// The system's dialogs over Qt: message boxes and the file dialogs, and Qt's settings (where
// its file dialog would keep its history) pointed nowhere.
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QSettings>
#include <QSignalBlocker>

#include "UCentringQt.h"
#include "UNative.h"
#include "UNativeQt.h"

namespace UToolkit {

using NativeQt::Q;
using NativeQt::S;
using NativeQt::TCentring;
using NativeQt::WidgetOf;

// Qt's file dialog keeps its history in a settings file of the user's. The program saves
// nothing between runs: Qt's settings are pointed at a folder that cannot exist.
void NativeQt::KeepNoSettings() {
  for (const QSettings::Format Format : {QSettings::NativeFormat, QSettings::IniFormat})
    for (const QSettings::Scope Scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(Format, Scope, QStringLiteral("/dev/null/tradulo"));
}

namespace {

// A message box as wide as its caption needs in a title bar, centred on the screen once its
// size is settled.
class TMessageBoxQt : public QMessageBox {
 public:
  TMessageBoxQt(Icon Kind, const QString& Caption, const QString& Text)
      : QMessageBox(Kind, Caption, Text, QMessageBox::Ok), Centring(new TCentring(*this, false)) {
    // The box takes the larger of its contents' width and its layout's: a strut as wide as
    // the caption needs makes the layout that wide.
    if (auto* Grid = qobject_cast<QGridLayout*>(layout())) {
      const QMargins Margins = Grid->contentsMargins();
      const int Strut = NativeQt::CaptionWidth(Caption) - Margins.left() - Margins.right();
      Grid->addItem(new QSpacerItem(Strut, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                    Grid->rowCount(), 0, 1, Grid->columnCount());
    }
  }

 protected:
  void showEvent(QShowEvent* Event) override {
    QMessageBox::showEvent(Event);
    Centring->Place();
  }

 private:
  TCentring* Centring;
};

// Qt's dialog selects in its list what the name being typed names, and each folder a path
// passes on its way; while its name field is not the focus of the active window it neither
// drops what it selected before nor leaves a typed path alone (it puts the bare name of a
// selected file over it). The first row selected counts as the choice: a folder ("/", or the
// one shown) greys OK out and Enter opens it instead of taking the file. The name typed is
// the choice: after each change the list keeps selected only the file it names, if that file
// is in the folder shown, and the text stays as typed.
void TypedNameWins(QFileDialog& Dialog) {
  auto* Name = Dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  auto* List = Dialog.findChild<QListView*>(QStringLiteral("listView"));
  if (!Name || !List) return;
  QObject::connect(
      Name, &QLineEdit::textChanged, &Dialog, [&Dialog, Name, List](const QString& Text) {
        if (Text.contains(QLatin1Char('"'))) return;  // several names: Qt's own way
        if (Name->text() != Text) {
          const QSignalBlocker Quiet(Name);
          Name->setText(Text);
        }
        const QString Typed = QDir::cleanPath(Dialog.directory().absoluteFilePath(Text));
        QItemSelectionModel* Selection = List->selectionModel();
        for (const QModelIndex& Row : Selection->selectedRows())
          if (Row.parent() != List->rootIndex() ||
              QDir::cleanPath(Row.data(QFileSystemModel::FilePathRole).toString()) != Typed)
            Selection->select(Row, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
      });
}

}  // namespace

namespace Native {

void MessageBox(TMessageKind Kind, const std::string& Caption, const std::string& Text) {
  // Without a parent the box is centred on the screen and modal to the whole program.
  TMessageBoxQt Box(Kind == TMessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    Q(Caption), Q(Text));
  Box.setTextFormat(Qt::PlainText);
  Box.setDefaultButton(QMessageBox::Ok);
  Box.setEscapeButton(QMessageBox::Ok);
  Box.setWindowModality(Qt::ApplicationModal);
  Box.exec();
}

std::optional<std::string> FileDialog(const TFileDialogRequest& Request) {
  const bool Save = Request.Kind == TFileDialogKind::Save;
  const QString FileName = Q(Request.FileName);
  QFileDialog Dialog(Request.Parent ? WidgetOf(*Request.Parent) : nullptr);
  Dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Any name is accepted, an existing file is overwritten without a question.
  Dialog.setFileMode(QFileDialog::AnyFile);
  Dialog.setOption(QFileDialog::DontConfirmOverwrite);
  const bool Pattern = FileName.contains(QLatin1Char('*')) || FileName.contains(QLatin1Char('?'));
  if (!Request.Filter.empty())
    Dialog.setNameFilter(Q(Request.Filter));
  else if (Pattern)
    Dialog.setNameFilter(FileName);
  if (!FileName.isEmpty()) Dialog.selectFile(FileName);
  TypedNameWins(Dialog);
  if (Dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList Files = Dialog.selectedFiles();
  if (Files.isEmpty() || Files.first().isEmpty()) return std::nullopt;
  return S(QDir::toNativeSeparators(Files.first()));
}

}  // namespace Native

}  // namespace UToolkit
