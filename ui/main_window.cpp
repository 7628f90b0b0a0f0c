// SPDX-License-Identifier: MIT
// The main window's controls and handlers: open (also by dropping a file), header edits,
// save, play, stop, help, end.
#include "ui/main_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <exception>

#include "audio/async_player.h"
#include "signal/dropouts.h"
#include "signal/encoder.h"
#include "signal/output_run.h"
#include "common/errors.h"
#include "common/format.h"
#include "common/file_io.h"
#include "signal/wav_file.h"
#include "tape/save_rule.h"
#include "tape/tape_image.h"
#include "tape/tape_io.h"
#include "tape/timings.h"
#include "ui/button.h"
#include "ui/edit.h"
#include "ui/up_down.h"

namespace bandlauf {

namespace {

// Places and sizes in logical pixels; Qt scales them with the screen.
constexpr int ClientWidth = 281;
constexpr int ClientHeight = 290;
constexpr int FontPixels = 11;
// How much lower the loading group's controls sit than designed: Fusion draws a
// group's title above its frame line, not across it.
constexpr int GroupTitleDrop = 4;

std::string LocalPath(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }


}  // namespace

QString ProgressCaption(std::int64_t playedSamples, std::int64_t totalSamples) {
  return QString("%1 – %2").arg(WindowCaption, QString::fromStdString(PlayTimeText(playedSamples, totalSamples)));
}

QString ExtractFileExt(const QString& fileName) {
  const qsizetype slash = fileName.lastIndexOf('/');
  const qsizetype dot = fileName.lastIndexOf('.');
  if (dot < 0 || dot < slash) return {};
  return fileName.mid(dot);
}

QString ChangeFileExt(const QString& fileName, const QString& ext) {
  const QString old = ExtractFileExt(fileName);
  return fileName.left(fileName.size() - old.size()) + ext;
}


TfrmBandlauf::TfrmBandlauf(std::shared_ptr<TWaveOutDevice> device, std::shared_ptr<TDialogs> dialogs,
                           QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      FDevice(std::move(device)),
      FDialogs(std::move(dialogs)) {
  setObjectName("frmBandlauf");
  CreateControls();
  FormCreate();
}

TfrmBandlauf::~TfrmBandlauf() = default;

void TfrmBandlauf::CreateControls() {
  setWindowTitle(WindowCaption);
  setFixedSize(ClientWidth, ClientHeight);

  // Narrow sans-serif faces keep the captions within their places; Liberation has the
  // widths of Arial and Courier New. Without them the desktop's own faces serve.
  QFont font = this->font();
  font.setFamilies({"Liberation Sans", "Arial", font.family()});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(FontPixels);
  setFont(font);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setFamilies({"Liberation Mono", "Courier New", fixed.family()});
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setPixelSize(FontPixels);

  auto button = [](QWidget* parent, const char* name, const QString& text, QRect place) {
    auto* b = new TButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(place);
    return b;
  };
  auto label = [](QWidget* parent, const char* name, const QString& text, QPoint place) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(place);
    l->adjustSize();  // the width follows the text
    return l;
  };
  auto edit = [&](QWidget* parent, const char* name, QRect place, bool monospaced) {
    auto* e = new TEdit(parent);
    e->setObjectName(name);
    e->setGeometry(place);
    if (monospaced) {
      e->setFont(fixed);
      e->SetUpperCase(true);
    }
    return e;
  };
  auto upDown = [](QWidget* parent, const char* name, TEdit* associate, QRect place, int min, int max, int position) {
    auto* u = new TUpDown(parent);
    u->setObjectName(name);
    u->setGeometry(place);
    u->SetRange(min, max);
    u->SetPosition(position);
    u->SetAssociate(associate);
    return u;
  };
  auto groupBox = [](QWidget* parent, const char* name, const QString& title, QRect place) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(name);
    g->setGeometry(place);
    return g;
  };

  // The designed places, with three changes for the Fusion look: "Hilfe" in line with
  // "Ende"; the loading group's controls lower, because Fusion draws a group's title
  // above its frame line; labels beside a field centred on it or ending before it.
  Button3 = button(this, "Button3", "Ende", {196, 256, 75, 25});
  Button4 = button(this, "Button4", "Hilfe", {115, 256, 75, 25});

  GroupBox1 = groupBox(this, "GroupBox1", " Ausgabe als WAV ", {8, 152, 265, 93});
  Label1 = label(GroupBox1, "Label1", "Kodierung:", {16, 28});
  Label4 = label(GroupBox1, "Label4", "Lautstärke:", {144, 59});
  // Right-aligned, 4 px before its edit: in the fonts used here the text is wider.
  Label4->setGeometry(104, 56, 92, 21);
  Label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Button2 = button(GroupBox1, "Button2", "Ausgabe", {16, 56, 75, 25});
  edVolume = edit(GroupBox1, "edVolume", {200, 56, 33, 21}, false);
  UpDown1 = upDown(GroupBox1, "UpDown1", edVolume, {233, 56, 15, 21}, VolumeMin, VolumeMax, VolumeDefault);
  cbWaveArt = new QComboBox(GroupBox1);
  cbWaveArt->setObjectName("cbWaveArt");
  cbWaveArt->setGeometry(88, 24, 161, 21);
  for (const TTapeTiming& timing : TapeTimings) cbWaveArt->addItem(QString::fromUtf8(timing.Name));

  GroupBox2 = groupBox(this, "GroupBox2", " Laden von Kassette ", {8, 8, 265, 137});
  constexpr int d = GroupTitleDrop;
  Button1 = button(GroupBox2, "Button1", "Öffnen", {16, 20 + d, 75, 25});
  Label5 = label(GroupBox2, "Label5", "Typ:", {104, 26 + d});
  lbType = label(GroupBox2, "lbType", "...", {128, 26 + d});
  Button5 = button(GroupBox2, "Button5", "Speichern", {176, 20 + d, 75, 25});
  Label11 = label(GroupBox2, "Label11", "Dateiname.Typ:", {16, 59 + d});
  edFilename = edit(GroupBox2, "edFilename", {104, 56 + d, 145, 21}, true);
  Label6 = label(GroupBox2, "Label6", "AADR", {16, 88 + d});
  Label7 = label(GroupBox2, "Label7", "EADR", {80, 88 + d});
  Label8 = label(GroupBox2, "Label8", "SADR", {144, 88 + d});
  Label10 = label(GroupBox2, "Label10", "BlockNr", {208, 88 + d});
  AADR = edit(GroupBox2, "AADR", {16, 104 + d, 55, 21}, true);
  EADR = edit(GroupBox2, "EADR", {80, 104 + d, 55, 21}, true);
  SADR = edit(GroupBox2, "SADR", {144, 104 + d, 55, 21}, true);
  edFirstBlock = edit(GroupBox2, "edFirstBlock", {208, 104 + d, 25, 21}, false);
  UpDown2 = upDown(GroupBox2, "UpDown2", edFirstBlock, {233, 104 + d, 15, 21}, 0, 1, 0);

  // Focusable, but nothing can be typed into them.
  EADR->setReadOnly(true);
  edFirstBlock->setReadOnly(true);

  Button2->setEnabled(false);
  Button5->setEnabled(false);
  setAcceptDrops(true);

  OpenDialog1.Kind = TFileDialog::fdOpen;
  OpenDialog1.Filter =
      "Z9001 (alle Formate)|*.tap;*.kcc;*.com;*.sss|Z9001 mit Blocknummer (*.tap)|*.tap|"
      "Z9001 ohne Blocknummer (*.kcc)|*.kcc;*.com|Basic-Programme (*.sss)|*.sss|"
      "Speicherabzug (*.*)|*.*";
  OpenDialog1.FilterIndex = 1;
  SaveDialog1.Kind = TFileDialog::fdSave;
  SaveDialog1.Filter =
      "Z9001 mit Blocknummer (*.tap)|*.tap|Z9001 ohne Blocknummer (*.kcc)|*.kcc;*.com|"
      "Basic-Programme (*.sss)|*.sss|WAV-Datei (*.wav)|*.wav";
  SaveDialog1.FilterIndex = 1;

  // Tab order: "Ende", "Hilfe", then the output group, then the loading group.
  QWidget* order[] = {Button3, Button4,  Button2, edVolume,     cbWaveArt,  Button1,
                      AADR,    EADR,     SADR,    edFirstBlock, edFilename, Button5};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  Button3->setFocus();

  connect(Button1, &QPushButton::clicked, this, [this] { Handle(&TfrmBandlauf::Button1Click); });
  connect(Button2, &QPushButton::clicked, this, [this] { Handle(&TfrmBandlauf::Button2Click); });
  connect(Button3, &QPushButton::clicked, this, [this] { Handle(&TfrmBandlauf::Button3Click); });
  connect(Button4, &QPushButton::clicked, this, [this] { Handle(&TfrmBandlauf::Button4Click); });
  connect(Button5, &QPushButton::clicked, this, [this] { Handle(&TfrmBandlauf::Button5Click); });
  connect(AADR, &TEdit::Exit, this, [this] { Handle(&TfrmBandlauf::AADRChange); });
  connect(SADR, &TEdit::Exit, this, [this] { Handle(&TfrmBandlauf::SADRChange); });
  connect(edFilename, &TEdit::Exit, this, [this] { Handle(&TfrmBandlauf::edFilenameChange); });
  connect(edVolume, &QLineEdit::textChanged, this, [this] { Handle(&TfrmBandlauf::UpDown1Exit); });
}

void TfrmBandlauf::Handle(void (TfrmBandlauf::*handler)()) {
  QString message;
  try {
    (this->*handler)();
    return;
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  }
  FDialogs->ShowError(this, ErrorBoxText(message));
  // A mouse press that moved the focus out of an edit, and so raised the error, reaches
  // its button only after the box has gone, and its release went to the box: the click
  // is dropped, and the button must not stay drawn pressed.
  QTimer::singleShot(0, this, [this] {
    for (QPushButton* b : findChildren<QPushButton*>())
      if (b->isDown()) b->setDown(false);
  });
}

void TfrmBandlauf::FormCreate() {
  cbWaveArt->setCurrentIndex(static_cast<int>(TimingPosition(DefaultTiming)));
  // The device is opened by the first run, not here.
  Player = std::make_unique<TAsyncPlayer>(FDevice);
}

void TfrmBandlauf::Button1Click() {
  if (FRunning) return;  // the run reads the image
  if (!FDialogs->Execute(this, OpenDialog1)) return;
  OpenFile();
}

void TfrmBandlauf::OpenDroppedFile() {
  if (FRunning) return;
  OpenDialog1.FileName = FDroppedFile;
  OpenFile();
}

void TfrmBandlauf::OpenFile() {
  Tape = LoadTapeImage(LocalPath(OpenDialog1.FileName), [this](const std::string& warning) {
    FDialogs->ShowWarning(this, QString::fromUtf8(warning));
  });
  lbType->setText(QString::fromUtf8(Tape.TapeHeader.Kind));
  lbType->adjustSize();
  edFilename->setText(QString::fromUtf8(HeaderFileName(Tape.TapeHeader)));
  AADR->setText(QString::fromStdString(Hex4(Tape.TapeHeader.AADR)));
  EADR->setText(QString::fromStdString(Hex4(Tape.TapeHeader.EADR)));
  SADR->setText(QString::fromStdString(Hex4(Tape.TapeHeader.SADR)));
  UpDown2->SetPosition(Tape.TapeHeader.FirstBlock);
  Button2->setEnabled(true);
  Button5->setEnabled(true);
}

void TfrmBandlauf::Button5Click() {
  if (FRunning) return;  // a WAV file would take the run's encoder
  SaveDialog1.FileName = ChangeFileExt(OpenDialog1.FileName, "");
  SaveDialog1.FilterIndex = static_cast<int>(TSaveEntry::seTapeFile);
  if (!FDialogs->Execute(this, SaveDialog1)) return;
  QString fileName = SaveDialog1.FileName;
  const TSaveChoice choice = ChooseSave(SaveDialog1.FilterIndex, ExtractFileExt(fileName).toLower().toStdString(),
                                        KindOf(Tape.TapeHeader));
  fileName += QString::fromStdString(choice.AddedExtension);
  // A target that can't be saved is refused before the questions.
  CheckSaveTarget(LocalPath(fileName));
  const std::string lost = choice.Format == TSaveFormat::sfWav
                               ? SignalSaveWarning(Tape)
                               : SaveWarning(Tape, LocalPath(fileName),
                                             choice.Format == TSaveFormat::sfTapeFile ? TTapeLayout::tlTapeFile
                                                                                      : TTapeLayout::tlDataOnly);
  if (!lost.empty() && !FDialogs->AskYesNo(this, QString::fromUtf8(lost) + " Trotzdem speichern?")) return;
  const QFileInfo existing(fileName);
  if (existing.exists() && !existing.isDir()) {
    const QString question = "Die Datei \"" + fileName + "\" gibt es bereits. Überschreiben?";
    if (FDialogs->Confirm(this, question) != TModalResult::mrYes) return;
  }
  switch (choice.Format) {
    case TSaveFormat::sfTapeFile: SaveTapeImage(Tape, LocalPath(fileName), TTapeLayout::tlTapeFile); break;
    case TSaveFormat::sfWav: WriteWAVFile(fileName); break;
    case TSaveFormat::sfDataOnly: SaveTapeImage(Tape, LocalPath(fileName), TTapeLayout::tlDataOnly); break;
  }
}

void TfrmBandlauf::WriteWAVFile(const QString& fileName) {
  bandlauf::WriteWAVFile(Encoder, LocalPath(fileName), Tape.TapeImage, TimingAtPosition(cbWaveArt->currentIndex()));
}

namespace {

// The one local file a drag carries, or nothing.
QString DraggedFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().first();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

// A file dropped on the window opens as through "Öffnen", and like "Öffnen" not while a
// live run holds the window.
void TfrmBandlauf::dragEnterEvent(QDragEnterEvent* event) {
  if (!FRunning && !DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TfrmBandlauf::dropEvent(QDropEvent* event) {
  const QString file = DraggedFile(event->mimeData());
  if (FRunning || file.isEmpty()) return;
  event->acceptProposedAction();
  // Opened once the drop is over, so that the source of the drag is not kept waiting
  // while a message box is shown.
  FDroppedFile = file;
  QTimer::singleShot(0, this, [this] { Handle(&TfrmBandlauf::OpenDroppedFile); });
}

void TfrmBandlauf::Button3Click() {
  // A run counts as playing from its start, before its first buffer reaches the device.
  if (Player->Mode() == TAsyncplayerMode::asPlaying || FRunning) {
    Player->Stop();
    ++GlobalCookie;
    return;
  }
  close();
}

bool TfrmBandlauf::FormCloseQuery() {
  Player->Stop();
  ++GlobalCookie;
  return true;
}

void TfrmBandlauf::closeEvent(QCloseEvent* event) {
  bool allowed = true;
  try {
    allowed = FormCloseQuery();
  } catch (const std::exception&) {
    // A device that fails to stop must not keep the window open.
  }
  if (!allowed) {
    event->ignore();
    return;
  }
  if (QWidget* help = Help.Window()) help->close();
  event->accept();
}

void TfrmBandlauf::AADRChange() {
  SetLoadAddress(Tape, AADR->text().toStdString());
  EADR->setText(QString::fromStdString(Hex4(Tape.TapeHeader.EADR)));
}

void TfrmBandlauf::SADRChange() { SetStartAddress(Tape, SADR->text().toStdString()); }

void TfrmBandlauf::edFilenameChange() { SetFileName(Tape, edFilename->text().toStdString()); }

void TfrmBandlauf::UpDown1Exit() { Encoder.ApplyVolume(UpDown1->Position()); }

void TfrmBandlauf::Button4Click() { Help.ShowTopic("1", this); }

}  // namespace bandlauf
