// SPDX-License-Identifier: MIT
// The main window driven through its controls, with scripted dialogs.
#include <QApplication>
#include <QDesktopServices>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeView>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QRegularExpression>
#include <QStyle>
#include <QImage>
#include <QTime>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

#include <functional>

#include <memory>

#include "audio/async_player.h"
#include "signal/dropouts.h"
#include "signal/encoder.h"
#include "tape/tape_image.h"
#include "tape/tape_io.h"
#include "tests/ui/scripted_dialogs.h"
#include "tests/ui/tape_files.h"
#include "tests/ui/test_device.h"
#include "ui/application.h"
#include "ui/edit.h"
#include "ui/main_window.h"
#include "ui/up_down.h"

using namespace bandlauf;

using Answer = TScriptedDialogs::FileAnswer;

namespace {

// The frame of a group box as it is drawn: its outer lines, and the lowest row of its
// title. Found in a picture of the box alone, without its controls.
struct TDrawnFrame {
  int Left, Top, Right, Bottom, TitleBottom;
};
TDrawnFrame DrawnFrame(QGroupBox* g) {
  QImage picture(g->size(), QImage::Format_RGB32);
  g->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  const int w = picture.width(), h = picture.height();
  const QRgb background = picture.pixel(w - 4, 0);  // right of the title, above the frame
  auto ink = [&](int x, int y) { return picture.pixel(x, y) != background; };
  TDrawnFrame f{0, 0, w - 1, h - 1, -1};
  while (f.Top < h - 1 && !ink(w - 20, f.Top)) ++f.Top;
  while (f.Bottom > 0 && !ink(w / 2, f.Bottom)) --f.Bottom;
  while (f.Left < w - 1 && !ink(f.Left, h / 2)) ++f.Left;
  while (f.Right > 0 && !ink(f.Right, h / 2)) --f.Right;
  for (int y = 0; y < f.Top; ++y)
    for (int x = 0; x < w; ++x)
      if (ink(x, y)) f.TitleBottom = y;
  return f;
}

// The help's contents list as "title>child title" lines, depth first.
QStringList ContentTitles(const QAbstractItemModel* model, const QModelIndex& parent = {}, const QString& path = {}) {
  QStringList titles;
  for (int row = 0; row < model->rowCount(parent); ++row) {
    const QModelIndex index = model->index(row, 0, parent);
    const QString title = path + index.data().toString();
    titles << title << ContentTitles(model, index, title + ">");
  }
  return titles;
}

// Clicks the first link of a page whose target ends with href, as a user would.
bool ClickLink(QTextBrowser* browser, const QString& href) {
  for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().isAnchor() || !fragment.charFormat().anchorHref().endsWith(href)) continue;
      QTextCursor cursor(browser->document());
      cursor.setPosition(fragment.position() + 1);
      browser->ensureCursorVisible();
      QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, browser->cursorRect(cursor).center());
      return true;
    }
  return false;
}

// The page the help shows, as its file name.
QString PageShown(THelpViewer& help) { return help.Browser()->source().fileName(); }

}  // namespace

// Stands in for the desktop's browser.
class TUrlCatcher : public QObject {
  Q_OBJECT
public:
  QList<QUrl> Urls;
public slots:
  void Catch(const QUrl& url) { Urls.append(url); }
};

class WindowTest : public QObject {
  Q_OBJECT

  std::shared_ptr<TScriptedDialogs> dialogs;
  std::shared_ptr<TScriptedWaveOutDevice> device;
  std::unique_ptr<TfrmBandlauf> w;
  std::unique_ptr<QTemporaryDir> dir;

  QString Path(const QString& name) const { return dir->filePath(name); }

  // Shows the window and gives it the focus.
  void Show() {
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
  }

  // Opens a file through "Öffnen".
  void Open(const QString& path, int filterIndex = 1) {
    dialogs->FileAnswers.append({true, path, filterIndex});
    QTest::mouseClick(w->Button1, Qt::LeftButton);
  }

  // Types text into an edit in place of its content, then moves the focus on with Tab.
  void TypeAndLeave(TEdit* edit, const QString& text) {
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    if (text.isEmpty())
      QTest::keyClick(edit, Qt::Key_Delete);
    else
      QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Tab);
  }

private slots:
  void init() {
    dir = std::make_unique<QTemporaryDir>();
    dialogs = std::make_shared<TScriptedDialogs>();
    device = MakeTestDevice();
    w = std::make_unique<TfrmBandlauf>(device, dialogs);
  }
  void cleanup() {
    w.reset();
    device.reset();
    dir.reset();
  }

  // Bytes the device has been given.
  std::int64_t BytesWritten() const {
    std::int64_t n = 0;
    for (const auto& write : device->Writes()) n += static_cast<std::int64_t>(write.Data.size());
    return n;
  }

  // Starts "Ausgabe" on a freshly opened tape file; tick runs on every pass of the
  // run's event pump until it returns false. Returns when the run has ended.
  void RunWith(std::function<bool()> tick) {
    WriteFile(Path("run.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300, 0, 3));
    Show();
    Open(Path("run.tap"));
    QTimer pass;
    pass.setInterval(0);
    connect(&pass, &QTimer::timeout, [&] {
      if (!tick()) pass.stop();
    });
    pass.start();
    QTest::mouseClick(w->Button2, Qt::LeftButton);
    pass.stop();
  }

  // A full stop is added when the last character sorts after ".".
  void errorBoxText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Datei fehlt" << "Datei fehlt.";
    QTest::newRow("digit") << "Fehler 5" << "Fehler 5.";
    QTest::newRow("umlaut") << "zu groß" << "zu groß.";
    QTest::newRow("full stop") << "Fertig." << "Fertig.";
    QTest::newRow("bracket") << "(Zugriff verweigert)" << "(Zugriff verweigert)";
    QTest::newRow("exclamation") << "Achtung!" << "Achtung!";
    QTest::newRow("empty") << "" << "";
  }
  void errorBoxText() {
    QFETCH(QString, message);
    QTEST(ErrorBoxText(message), "shown");
  }

  void progressCaption_data() {
    QTest::addColumn<qint64>("played");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("caption");
    QTest::newRow("start") << qint64(0) << qint64(271 * 22050) << "BANDLAUF 0.6 – 0:00 / 4:31";
    QTest::newRow("middle") << qint64(72 * 22050 + 22049) << qint64(271 * 22050) << "BANDLAUF 0.6 – 1:12 / 4:31";
    QTest::newRow("total rounded up") << qint64(0) << qint64(59 * 22050 + 1) << "BANDLAUF 0.6 – 0:00 / 1:00";
    QTest::newRow("long") << qint64(3600 * 22050) << qint64(3601 * 22050) << "BANDLAUF 0.6 – 60:00 / 60:01";
    QTest::newRow("nothing heard yet") << qint64(-4096) << qint64(22050) << "BANDLAUF 0.6 – 0:00 / 0:01";
  }
  void progressCaption() {
    QFETCH(qint64, played);
    QFETCH(qint64, total);
    QTEST(ProgressCaption(played, total), "caption");
  }

  void startState() {
    Show();
    QCOMPARE(w->windowTitle(), QString("BANDLAUF 0.6"));
    QCOMPARE(w->size(), QSize(281, 290));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!w->Button2->isEnabled());
    QVERIFY(!w->Button5->isEnabled());
    QVERIFY(w->Button1->isEnabled());
    QCOMPARE(w->lbType->text(), QString("..."));
    QCOMPARE(w->edFirstBlock->text(), QString("0"));
    QCOMPARE(w->edVolume->text(), QString("4"));
    QCOMPARE(w->cbWaveArt->currentText(), QString("Z9001"));
    QCOMPARE(w->cbWaveArt->count(), 4);
    QCOMPARE(w->cbWaveArt->itemText(3), QString("Z9001 slowsync (LIST)"));
    QVERIFY(!w->cbWaveArt->isEditable());
    for (QLineEdit* e : {w->edFilename, w->AADR, w->EADR, w->SADR}) QVERIFY(e->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), w->Button3);
    QCOMPARE(w->Cookie(), std::uint16_t{0});
  }

  // Names, parents and captions, and the order the Tab key walks.
  void controlsAndTabOrder() {
    struct Row {
      const char* name;
      const char* parent;
      const char* text;
    };
    const Row rows[] = {
        {"Button3", "frmBandlauf", "Ende"},          {"Button4", "frmBandlauf", "Hilfe"},
        {"GroupBox1", "frmBandlauf", " Ausgabe als WAV "}, {"GroupBox2", "frmBandlauf", " Laden von Kassette "},
        {"Button1", "GroupBox2", "Öffnen"},          {"Button5", "GroupBox2", "Speichern"},
        {"Label5", "GroupBox2", "Typ:"},             {"Label11", "GroupBox2", "Dateiname.Typ:"},
        {"Label6", "GroupBox2", "AADR"},             {"Label7", "GroupBox2", "EADR"},
        {"Label8", "GroupBox2", "SADR"},             {"Label10", "GroupBox2", "BlockNr"},
        {"Label1", "GroupBox1", "Kodierung:"},       {"Button2", "GroupBox1", "Ausgabe"},
        {"Label4", "GroupBox1", "Lautstärke:"},      {"edVolume", "GroupBox1", "4"},
        {"UpDown1", "GroupBox1", nullptr},           {"UpDown2", "GroupBox2", nullptr},
        {"cbWaveArt", "GroupBox1", nullptr},         {"edFirstBlock", "GroupBox2", "0"},
    };
    for (const Row& row : rows) {
      auto* control = w->findChild<QWidget*>(row.name);
      QVERIFY2(control, row.name);
      QCOMPARE(control->parentWidget()->objectName(), QString(row.parent));
      if (!row.text) continue;
      QString text;
      if (auto* b = qobject_cast<QPushButton*>(control)) text = b->text();
      if (auto* l = qobject_cast<QLabel*>(control)) text = l->text();
      if (auto* g = qobject_cast<QGroupBox*>(control)) text = g->title();
      if (auto* e = qobject_cast<QLineEdit*>(control)) text = e->text();
      QCOMPARE(text, QString::fromUtf8(row.text));
    }
    // The up-downs sit right beside their edits.
    QCOMPARE(w->UpDown1->geometry().left(), w->edVolume->geometry().right() + 1);
    QCOMPARE(w->UpDown2->geometry().left(), w->edFirstBlock->geometry().right() + 1);

    // Enable everything so that the walk passes every stop.
    w->Button2->setEnabled(true);
    w->Button5->setEnabled(true);
    Show();
    const QWidget* expected[] = {w->Button3, w->Button4,  w->Button2, w->edVolume,     w->cbWaveArt,  w->Button1,
                                 w->AADR,    w->EADR,     w->SADR,    w->edFirstBlock, w->edFilename, w->Button5};
    w->Button3->setFocus();
    for (const QWidget* control : expected) {
      QCOMPARE(QApplication::focusWidget(), control);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // EADR and edFirstBlock take the focus but no typing.
    QVERIFY(w->EADR->isReadOnly());
    QVERIFY(w->edFirstBlock->isReadOnly());
  }

  // Every control of a group keeps 4 px clear of the frame lines and of the title, and no
  // label's text touches another control, in the style and fonts the window uses.
  void layoutKeepsClearOfFramesAndTitles() {
    Show();
    for (QGroupBox* g : {w->GroupBox1, w->GroupBox2}) {
      const TDrawnFrame f = DrawnFrame(g);
      QVERIFY2(f.TitleBottom >= 0 && f.Top > f.TitleBottom, qPrintable(g->objectName()));
      const QList<QWidget*> controls = g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
      for (QWidget* c : controls) {
        QRect r = c->geometry();
        auto* label = qobject_cast<QLabel*>(c);
        if (label)
          r = label->style()->itemTextRect(label->fontMetrics(), label->geometry(), int(label->alignment()), true,
                                           label->text());
        const QString where = c->objectName() + " in " + g->objectName();
        QVERIFY2(r.left() - f.Left - 1 >= 4, qPrintable(where + ": links"));
        QVERIFY2(f.Right - r.right() - 1 >= 4, qPrintable(where + ": rechts"));
        QVERIFY2(f.Bottom - r.bottom() - 1 >= 4, qPrintable(where + ": unten"));
        QVERIFY2(r.top() - f.Top - 1 >= 4, qPrintable(where + ": oben"));
        if (!label) continue;
        for (QWidget* other : controls)
          if (other != c && !other->inherits("QLabel"))
            QVERIFY2(!r.adjusted(-2, -2, 2, 2).intersects(other->geometry()),
                     qPrintable(c->objectName() + " berührt " + other->objectName()));
      }
    }
  }

  void editsHoldCapitalsInAFixedFont() {
    for (TEdit* e : {w->edFilename, w->AADR, w->EADR, w->SADR}) {
      QVERIFY(e->UpperCase());
      QVERIFY(QFontInfo(e->font()).fixedPitch());
    }
    QVERIFY(!w->edVolume->UpperCase());
    Show();
    w->edFilename->setFocus();
    QTest::keyClicks(w->edFilename, "spiel.com");
    QCOMPARE(w->edFilename->text(), QString("SPIEL.COM"));
    w->SADR->setText("abcd");
    QCOMPARE(w->SADR->text(), QString("ABCD"));
  }

  // Leaving an address edit with no number: the conversion error, every time the focus
  // leaves, and nothing changes.
  void badAddressShowsConversionError() {
    Show();
    TypeAndLeave(w->AADR, "");
    QCOMPARE(dialogs->Errors, QStringList{"'$' ist kein gültiger Integerwert."});
    QCOMPARE(w->LoadedTape().TapeHeader, TTapeHeader{});
    QVERIFY(w->EADR->text().isEmpty());

    // Unchanged text, left again: applied again.
    w->AADR->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(w->AADR, Qt::Key_Tab);
    QCOMPARE(dialogs->Errors.size(), 2);

    TypeAndLeave(w->SADR, "0X30");
    QCOMPARE(dialogs->Errors.last(), QString("'$0X30' ist kein gültiger Integerwert."));
    QCOMPARE(w->SADR->text(), QString("0X30"));

    // Another window taking the activation is no exit.
    w->AADR->setFocus(Qt::MouseFocusReason);
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QCOMPARE(dialogs->Errors.size(), 3);
  }

  void openShowsHeader_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("firstBlock");
    QTest::newRow("MC, block 0") << McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0xFFFF, 0) << "a.tap"
                                 << "MC" << "HELLO.COM" << QStringList{"0300", "06E8", "FFFF"} << "0";
    QTest::newRow("MC, block 1, small letters") << McTapeFile("game", "kcc", 0x1000, 0x1FFF, 0x1000, 1)
                                                << "b.tap" << "MC" << "GAME.KCC"
                                                << QStringList{"1000", "1FFF", "1000"} << "1";
    QTest::newRow("MC, block 255") << McTapeFile("X", "", 0, 0x007F, 0x0012, 255) << "c.tap" << "MC" << "X."
                                   << QStringList{"0000", "007F", "0012"} << "1";
    QTest::newRow("BASIC") << BareBasicProgram() << "demo.sss" << "BASIC" << "DEMO.SSS"
                           << QStringList{"0401", "0409", "0000"} << "1";
  }
  void openShowsHeader() {
    QFETCH(QByteArray, file);
    QFETCH(QString, fileName);
    WriteFile(Path(fileName), file);
    Show();
    Open(Path(fileName));
    QVERIFY2(dialogs->Errors.isEmpty(), qPrintable(dialogs->Errors.join('\n')));
    QTEST(w->lbType->text(), "kind");
    QTEST(w->edFilename->text(), "name");
    QTEST(QStringList({w->AADR->text(), w->EADR->text(), w->SADR->text()}), "addresses");
    QTEST(w->edFirstBlock->text(), "firstBlock");
    QVERIFY(w->Button2->isEnabled());
    QVERIFY(w->Button5->isEnabled());

    // The first-block arrows change that edit and nothing else.
    const TTapeHeader header = w->LoadedTape().TapeHeader;
    const TKCBinaryFile image = w->LoadedTape().TapeImage;
    w->UpDown2->DownButton()->click();
    QCOMPARE(w->edFirstBlock->text(), QString("0"));
    w->UpDown2->UpButton()->click();
    w->UpDown2->UpButton()->click();
    QCOMPARE(w->edFirstBlock->text(), QString("1"));
    QCOMPARE(w->LoadedTape().TapeHeader, header);
    QCOMPARE(w->LoadedTape().TapeImage, image);
  }

  void loadAddressMovesEndAddress() {
    WriteFile(Path("a.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300));
    Show();
    Open(Path("a.tap"));
    TypeAndLeave(w->AADR, "1000");
    QCOMPARE(w->EADR->text(), QString("13E8"));
    QCOMPARE(w->AADR->text(), QString("1000"));
    QCOMPARE(w->LoadedTape().TapeHeader.AADR, 0x1000);
    TypeAndLeave(w->AADR, "300");
    QCOMPARE(w->AADR->text(), QString("300"));
    QCOMPARE(w->EADR->text(), QString("06E8"));
    TypeAndLeave(w->SADR, "ffff");
    QCOMPARE(w->LoadedTape().TapeHeader.SADR, 0xFFFF);
    QVERIFY(dialogs->Errors.isEmpty());
  }

  // A click on a button moves the focus first, so the edit is applied before the action.
  void editAppliedBeforeButtonAction() {
    WriteFile(Path("a.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300));
    Show();
    Open(Path("a.tap"));
    w->AADR->setFocus(Qt::MouseFocusReason);
    w->AADR->selectAll();
    QTest::keyClicks(w->AADR, "1000");
    dialogs->FileAnswers.append({true, Path("out.tap"), 1});
    QTest::mouseClick(w->Button5, Qt::LeftButton);
    QCOMPARE(w->EADR->text(), QString("13E8"));
    const TTape saved = LoadTapeImage(Path("out.tap").toStdString());
    QCOMPARE(saved.TapeHeader.AADR, 0x1000);
    QCOMPARE(saved.TapeHeader.EADR, 0x13E8);
  }

  // A tape file with the magic the archives carry, or the one earlier versions wrote,
  // shows the header it holds (not a memory dump named after the file).
  void tapeFilesWithEitherMagicShowTheirHeader() {
    for (const auto& magic : TapeMagics) {
      QByteArray bytes = McTapeFile("MEGAFLAS", "COM", 0x1000, 0x11FF, 0x1003, 0, 3);
      bytes.replace(0, static_cast<qsizetype>(magic.size()),
                    QByteArray(reinterpret_cast<const char*>(magic.data()), static_cast<qsizetype>(magic.size())));
      WriteFile(Path("megaflas.tap"), bytes);
      Show();
      Open(Path("megaflas.tap"));
      QCOMPARE(w->lbType->text(), QString("MC"));
      QCOMPARE(w->edFilename->text(), QString("MEGAFLAS.COM"));
      QCOMPARE(w->AADR->text(), QString("1000"));
      QCOMPARE(w->EADR->text(), QString("11FF"));
      QCOMPARE(w->SADR->text(), QString("1003"));
      QCOMPARE(w->LoadedTape().TapeImage.size(), static_cast<std::size_t>(4 * BlockSize));
      QVERIFY(dialogs->Errors.isEmpty());
      QVERIFY(dialogs->Warnings.isEmpty());
    }
  }

  void nameWithoutStopGetsType() {
    WriteFile(Path("a.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300));
    Show();
    Open(Path("a.tap"));
    TypeAndLeave(w->edFilename, "game");
    QCOMPARE(w->edFilename->text(), QString("GAME"));
    QCOMPARE(QString::fromStdString(w->LoadedTape().TapeHeader.Name), QString("GAME"));
    QCOMPARE(QString::fromStdString(w->LoadedTape().TapeHeader.Ext), QString("COM"));
  }

  // The save table: the entry chosen in the dialog, the extension typed (any case) and
  // the kind of the tape give the layout and the name written. A typed extension
  // decides alone (.tap a tape file, .wav a WAV file, any other the data only); without
  // one the entry adds it: 1 .tap, 2 and 3 .kcc for MC and .sss for BASIC, 4 .wav.
  void saveChoosesLayout_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("layout");
    const struct {
      const char* kind;
      QByteArray file;
      const char* source;
    } kinds[] = {{"MC", McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300, 0, 2), "a.tap"},
                 {"BASIC", BareBasicProgram(), "demo.sss"}};
    const struct {
      const char* typed;
      const char* layout;
    } typedExtensions[] = {{"out.tap", "tape"}, {"out.TAP", "tape"}, {"out.kcc", "data"}, {"out.com", "data"},
                           {"out.sss", "data"}, {"out.BIN", "data"}, {"out.v2", "data"},  {"out.wav", "wav"},
                           {"out.Wav", "wav"}};
    const struct {
      int entry;
      const char* kind;
      const char* written;
      const char* layout;
    } noExtension[] = {{1, "MC", "out.tap", "tape"},    {1, "BASIC", "out.tap", "tape"},
                       {2, "MC", "out.kcc", "data"},    {2, "BASIC", "out.sss", "data"},
                       {3, "MC", "out.kcc", "data"},    {3, "BASIC", "out.sss", "data"},
                       {4, "MC", "out.wav", "wav"},     {4, "BASIC", "out.wav", "wav"}};
    for (const auto& k : kinds) {
      for (int entry = 1; entry <= 4; ++entry) {
        for (const auto& t : typedExtensions)
          QTest::addRow("%s, entry %d, %s typed", k.kind, entry, t.typed)
              << k.file << k.source << t.typed << entry << t.typed << t.layout;
        for (const auto& n : noExtension)
          if (n.entry == entry && QByteArray(n.kind) == k.kind)
            QTest::addRow("%s, entry %d, out typed", k.kind, entry)
                << k.file << k.source << "out" << entry << n.written << n.layout;
      }
    }
  }
  void saveChoosesLayout() {
    QFETCH(QByteArray, file);
    QFETCH(QString, source);
    QFETCH(QString, typed);
    QFETCH(int, filterIndex);
    QFETCH(QString, written);
    QFETCH(QString, layout);
    WriteFile(Path(source), file);
    Show();
    Open(Path(source), 5);
    dialogs->FileAnswers.append({true, Path(typed), filterIndex});
    // An MC program written as .sss opens again as BASIC: asked first, answered "Ja".
    dialogs->YesNoAnswers.append(true);
    QTest::mouseClick(w->Button5, Qt::LeftButton);
    QVERIFY2(dialogs->Errors.isEmpty(), qPrintable(dialogs->Errors.join('\n')));
    QVERIFY(dialogs->Questions.isEmpty());
    const bool mcAsSss = w->LoadedTape().TapeHeader.Kind == "MC" && written.endsWith(".sss");
    QCOMPARE(dialogs->YesNoQuestions.size(), mcAsSss ? 1 : 0);

    // The dialog proposed the folder and base name of the opened file, and entry 1.
    const TFileDialog& shown = dialogs->FileShowings.last();
    QCOMPARE(shown.FileName, Path(QFileInfo(source).completeBaseName()));
    QCOMPARE(shown.FilterIndex, 1);

    const QStringList files = QDir(dir->path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 2);
    QVERIFY2(files.contains(written), qPrintable(files.join(' ')));
    const QByteArray out = ReadFile(Path(written));
    const int blocks = static_cast<int>(w->LoadedTape().TapeImage.size()) / BlockSize;
    if (layout == "tape") {
      QCOMPARE(out, QByteArray(reinterpret_cast<const char*>(TapeMagic.data()), 16) +
                        QByteArray(reinterpret_cast<const char*>(w->LoadedTape().TapeImage.data()), w->LoadedTape().TapeImage.size()));
    } else if (layout == "data") {
      QCOMPARE(out.size(), blocks * BlockDataSize);
      QByteArray data;  // every block without its number
      for (int b = 0; b < blocks; ++b)
        data += QByteArray(reinterpret_cast<const char*>(w->LoadedTape().TapeImage.data()) + b * BlockSize + 1, BlockDataSize);
      QCOMPARE(out, data);
    } else {
      QCOMPARE(out.left(4), QByteArray("RIFF"));
      QCOMPARE(out.mid(8, 4), QByteArray("WAVE"));
    }
  }

  // The save dialog starts with entry 1 and the opened file's name whatever was chosen
  // before; the open dialog keeps the entry and the name chosen last.
  void dialogsStartWhereTheyShould() {
    WriteFile(Path("prog.v2.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300));
    Show();
    Open(Path("prog.v2.tap"), 2);
    dialogs->FileAnswers.append({true, Path("x.kcc"), 3});
    QTest::mouseClick(w->Button5, Qt::LeftButton);
    dialogs->FileAnswers.append({false, {}, 1});
    QTest::mouseClick(w->Button5, Qt::LeftButton);
    dialogs->FileAnswers.append({false, {}, 1});
    QTest::mouseClick(w->Button1, Qt::LeftButton);

    QCOMPARE(dialogs->FileShowings.size(), 4);
    QCOMPARE(dialogs->FileShowings[0].Kind, TFileDialog::fdOpen);
    QCOMPARE(dialogs->FileShowings[0].FilterIndex, 1);
    QVERIFY(dialogs->FileShowings[0].FileName.isEmpty());
    QCOMPARE(dialogs->FileShowings[0].Filter,
             QString("Z9001 (alle Formate)|*.tap;*.kcc;*.com;*.sss|Z9001 mit Blocknummer (*.tap)|*.tap|"
                     "Z9001 ohne Blocknummer (*.kcc)|*.kcc;*.com|Basic-Programme (*.sss)|*.sss|"
                     "Speicherabzug (*.*)|*.*"));
    for (int i : {1, 2}) {
      QCOMPARE(dialogs->FileShowings[i].Kind, TFileDialog::fdSave);
      QCOMPARE(dialogs->FileShowings[i].FilterIndex, 1);
      QCOMPARE(dialogs->FileShowings[i].FileName, Path("prog.v2"));
    }
    QCOMPARE(dialogs->FileShowings[1].Filter,
             QString("Z9001 mit Blocknummer (*.tap)|*.tap|Z9001 ohne Blocknummer (*.kcc)|*.kcc;*.com|"
                     "Basic-Programme (*.sss)|*.sss|WAV-Datei (*.wav)|*.wav"));
    QCOMPARE(dialogs->FileShowings[3].FilterIndex, 2);
    QCOMPARE(dialogs->FileShowings[3].FileName, Path("prog.v2.tap"));
  }

  void overwriteQuestion_data() {
    QTest::addColumn<TModalResult>("answer");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("&Ja") << TModalResult::mrYes << true;
    QTest::newRow("&Nein") << TModalResult::mrNo << false;
    QTest::newRow("Abbrechen or closed") << TModalResult::mrCancel << false;
  }
  void overwriteQuestion() {
    QFETCH(TModalResult, answer);
    QFETCH(bool, replaced);
    WriteFile(Path("a.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300));
    WriteFile(Path("old.kcc"), "old");
    Show();
    Open(Path("a.tap"));
    dialogs->FileAnswers.append({true, Path("old"), 2});
    dialogs->ConfirmAnswers.append(answer);
    QTest::mouseClick(w->Button5, Qt::LeftButton);
    QCOMPARE(dialogs->Questions,
             QStringList{"Die Datei \"" + Path("old.kcc") + "\" gibt es bereits. Überschreiben?"});
    QCOMPARE(ReadFile(Path("old.kcc")) != "old", replaced);
    QVERIFY(dialogs->Errors.isEmpty());
  }

  void saveErrorIsShown() {
    WriteFile(Path("a.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300));
    Show();
    Open(Path("a.tap"));
    dialogs->FileAnswers.append({true, Path("missing/out.tap"), 1});
    QTest::mouseClick(w->Button5, Qt::LeftButton);
    QCOMPARE(dialogs->Errors.size(), 1);
    QVERIFY2(dialogs->Errors[0].contains(Path("missing/out.tap")), qPrintable(dialogs->Errors[0]));
    QVERIFY(dialogs->Errors[0].endsWith('.'));
  }

  // A FIFO (or device, or a file the user may not write) was asked about overwriting
  // first and then turned into a regular file.
  void unsavableTargetIsRefusedBeforeTheQuestion() {
    WriteFile(Path("a.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300));
    const QString fifo = Path("rohr.tap");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    Show();
    Open(Path("a.tap"));
    dialogs->FileAnswers.append({true, fifo, 1});
    dialogs->ConfirmAnswers.append(TModalResult::mrYes);
    QTest::mouseClick(w->Button5, Qt::LeftButton);
    QVERIFY(dialogs->Questions.isEmpty());
    QCOMPARE(dialogs->Errors,
             QStringList{"Datei \"" + fifo + "\" kann nicht erstellt werden. Das ist keine gewöhnliche Datei."});
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
  }

  void failedOpenLeavesWindow() {
    WriteFile(Path("a.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300));
    Show();
    Open(Path("a.tap"));
    const TKCBinaryFile image = w->LoadedTape().TapeImage;
    Open(Path("gone.tap"));
    QCOMPARE(dialogs->Errors.size(), 1);
    QVERIFY(dialogs->Errors[0].contains(Path("gone.tap")));
    QCOMPARE(w->edFilename->text(), QString("HELLO.COM"));
    QCOMPARE(w->AADR->text(), QString("0300"));
    QCOMPARE(w->lbType->text(), QString("MC"));
    QVERIFY(w->Button2->isEnabled());
    QVERIFY(w->Button5->isEnabled());
    QCOMPARE(w->LoadedTape().TapeImage, image);

    // Before any file: a failed open leaves "Ausgabe" and "Speichern" disabled.
    init();
    Show();
    Open(Path("gone.tap"));
    QCOMPARE(dialogs->Errors.size(), 1);
    QVERIFY(!w->Button2->isEnabled());
    QVERIFY(!w->Button5->isEnabled());
    QCOMPARE(w->lbType->text(), QString("..."));
  }

  void loaderWarningGoesOn() {
    WriteFile(Path("odd.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300) + "xyz");
    Show();
    Open(Path("odd.tap"));
    QCOMPARE(dialogs->Warnings, QStringList{QString::fromUtf8(WarnTapeLength)});
    QVERIFY(dialogs->Errors.isEmpty());
    QCOMPARE(w->edFilename->text(), QString("HELLO.COM"));
  }

  void volume() {
    Show();
    TypeAndLeave(w->edVolume, "7");
    QCOMPARE(w->SignalEncoder().Amplitude, std::int8_t{98});
    TypeAndLeave(w->edVolume, "9");
    QCOMPARE(w->edVolume->text(), QString("9"));
    QCOMPARE(w->SignalEncoder().Amplitude, std::int8_t{98});
    // The arrow keys in the edit and the arrow buttons step from the last valid position.
    w->edVolume->setFocus();
    QTest::keyClick(w->edVolume, Qt::Key_Up);
    QCOMPARE(w->edVolume->text(), QString("9"));
    QTest::keyClick(w->edVolume, Qt::Key_Down);
    QCOMPARE(w->edVolume->text(), QString("6"));
    QCOMPARE(w->SignalEncoder().Amplitude, std::int8_t{72});
    w->UpDown1->UpButton()->click();
    w->UpDown1->UpButton()->click();
    QCOMPARE(w->edVolume->text(), QString("7"));
    for (int i = 0; i < 9; ++i) w->UpDown1->DownButton()->click();
    QCOMPARE(w->edVolume->text(), QString("0"));
    QCOMPARE(w->SignalEncoder().Amplitude, std::int8_t{0});
    // Every change of the text applies, also while typing.
    w->edVolume->setFocus();
    w->edVolume->selectAll();
    QTest::keyClick(w->edVolume, Qt::Key_2);
    QCOMPARE(w->SignalEncoder().Amplitude, std::int8_t{8});
  }

  void endWhilePlayingStops() {
    Show();
    TAsyncPlayer& player = w->AudioPlayer();
    player.Open(22050, 8, 1);
    const std::uint8_t buf[4096] = {0x80};
    player.Write(buf, sizeof buf, 0);
    player.StartPlaying();
    QCOMPARE(player.Mode(), TAsyncplayerMode::asPlaying);
    QTest::mouseClick(w->Button3, Qt::LeftButton);
    QVERIFY(player.Mode() != TAsyncplayerMode::asPlaying);
    QCOMPARE(w->Cookie(), std::uint16_t{1});
    QVERIFY(w->isVisible());

    QTest::mouseClick(w->Button3, Qt::LeftButton);
    QVERIFY(!w->isVisible());
    QCOMPARE(w->Cookie(), std::uint16_t{2});
  }

  void closeStopsPlayer() {
    Show();
    TAsyncPlayer& player = w->AudioPlayer();
    player.Open(22050, 8, 1);
    const std::uint8_t buf[4096] = {0x80};
    player.Write(buf, sizeof buf, 0);
    player.StartPlaying();
    QVERIFY(w->close());
    QVERIFY(player.Mode() != TAsyncplayerMode::asPlaying);
    QCOMPARE(w->Cookie(), std::uint16_t{1});
  }

  // During a run the commands that would disturb it are disabled, the rest stays usable,
  // and the title shows how far the signal has played.
  void liveRunGuardsAndShowsProgress() {
    bool sawGuard = false;
    QStringList titles;
    RunWith([&] {
      sawGuard = !w->Button1->isEnabled() && !w->Button2->isEnabled() && !w->Button5->isEnabled() &&
                 w->Button3->isEnabled() && w->Button4->isEnabled() && w->edVolume->isEnabled() &&
                 w->cbWaveArt->isEnabled() && w->Running();
      if (titles.isEmpty() || titles.last() != w->windowTitle()) titles.append(w->windowTitle());
      device->FinishAll();  // the device plays what it holds
      return true;
    });
    QVERIFY(sawGuard);
    const QString total = ProgressCaption(0, TapeSampleCount(w->LoadedTape().TapeImage, TimingOf(TTimingId::tiZ9001))).section(" / ", 1);
    QCOMPARE(titles.first(), "BANDLAUF 0.6 – 0:00 / " + total);
    // The time played only grows, to the end of the signal.
    QVERIFY2(titles.size() >= 3, qPrintable(titles.join('\n')));
    const QRegularExpression caption("^BANDLAUF 0\\.6 – (\\d+):(\\d\\d) / " + total + "$");
    int previous = -1;
    for (const QString& title : titles) {
      const QRegularExpressionMatch m = caption.match(title);
      QVERIFY2(m.hasMatch(), qPrintable(title));
      const int seconds = m.captured(1).toInt() * 60 + m.captured(2).toInt();
      QVERIFY(seconds >= previous);
      previous = seconds;
    }
    QVERIFY(previous >= QTime::fromString(total, "m:ss").msecsSinceStartOfDay() / 1000 - 1);
    // All of the signal went out, and the window is back at rest.
    QCOMPARE(BytesWritten(), TapeSampleCount(w->LoadedTape().TapeImage, TimingOf(TTimingId::tiZ9001)));
    QCOMPARE(w->windowTitle(), QString("BANDLAUF 0.6"));
    QVERIFY(w->Button1->isEnabled() && w->Button2->isEnabled() && w->Button5->isEnabled());
    QVERIFY(!w->Running());
  }

  // A signal with gaps plays to its end; then an error box says where it broke.
  void dropoutsAreReportedAfterTheRun() {
    device->SetDropouts({2, 3 * 22050 + 100});
    RunWith([&] {
      device->FinishAll();
      return true;
    });
    QCOMPARE(BytesWritten(), TapeSampleCount(w->LoadedTape().TapeImage, TimingOf(TTimingId::tiZ9001)));
    QCOMPARE(dialogs->Errors,
             QStringList{QString::fromStdString(DropoutMessage(w->LoadedTape().TapeImage, TimingOf(TTimingId::tiZ9001), 2, 3 * 22050 + 100))});
    QVERIFY(dialogs->Errors[0].startsWith("Die Ausgabe hatte 2 Aussetzer (zuerst bei 0:03, Block 1 von "));
    QVERIFY(w->Button2->isEnabled());
    QVERIFY(!w->Running());
  }

  // The run waits for the queue of a long signal; "Ende" silences it and ends the run.
  void endDuringRunEndsIt() {
    int passes = 0;
    RunWith([&] {
      if (w->AudioPlayer().Mode() != TAsyncplayerMode::asPlaying) return true;
      if (++passes < 3) return true;
      QTest::mouseClick(w->Button3, Qt::LeftButton);
      return false;
    });
    QVERIFY(BytesWritten() < TapeSampleCount(w->LoadedTape().TapeImage, TimingOf(TTimingId::tiZ9001)));
    QVERIFY(w->AudioPlayer().Mode() != TAsyncplayerMode::asPlaying);
    QCOMPARE(device->Held(), 0);
    QVERIFY(w->isVisible());
    QVERIFY(!w->Running());
    QVERIFY(w->Button2->isEnabled());
    QVERIFY(dialogs->Errors.isEmpty());
  }

  // "Ende" in the middle of a run used to leave the level wherever the last sample had
  // it (an edge value, or the other side): the next WAV file came out quiet or inverted.
  void wavAfterEndedRunEqualsWavBefore_data() {
    QTest::addColumn<int>("seconds");
    for (int s : {6, 7}) QTest::addRow("Ende after %d s handed over", s) << s;
  }
  void wavAfterEndedRunEqualsWavBefore() {
    QFETCH(int, seconds);
    WriteFile(Path("run.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300, 0, 3));
    Show();
    Open(Path("run.tap"));
    dialogs->FileAnswers.append({true, Path("before.wav"), 4});
    QTest::mouseClick(w->Button5, Qt::LeftButton);

    QTimer pass;
    pass.setInterval(0);
    connect(&pass, &QTimer::timeout, [&] {
      if (BytesWritten() < std::int64_t{seconds} * SampleBufSize) return;
      QTest::mouseClick(w->Button3, Qt::LeftButton);
      pass.stop();
    });
    pass.start();
    QTest::mouseClick(w->Button2, Qt::LeftButton);
    pass.stop();
    QVERIFY(BytesWritten() < TapeSampleCount(w->LoadedTape().TapeImage, TimingOf(TTimingId::tiZ9001)));

    dialogs->FileAnswers.append({true, Path("after.wav"), 4});
    QTest::mouseClick(w->Button5, Qt::LeftButton);
    QVERIFY2(dialogs->Errors.isEmpty(), qPrintable(dialogs->Errors.join('\n')));
    QCOMPARE(ReadFile(Path("after.wav")), ReadFile(Path("before.wav")));
  }

  void closeDuringRunEndsIt() {
    RunWith([&] {
      if (w->AudioPlayer().Mode() != TAsyncplayerMode::asPlaying) return true;
      w->close();
      return false;
    });
    QVERIFY(!w->isVisible());
    QVERIFY(!w->Running());
    QVERIFY(BytesWritten() < TapeSampleCount(w->LoadedTape().TapeImage, TimingOf(TTimingId::tiZ9001)));
    QCOMPARE(device->Held(), 0);
  }

  // "Ende" right at the start of a run, before the device plays anything, stops it too.
  void endBeforeFirstBufferStopsRun() {
    RunWith([&] {
      QTest::mouseClick(w->Button3, Qt::LeftButton);
      return false;
    });
    QVERIFY(w->isVisible());
    QCOMPARE(BytesWritten(), 0);
  }

  void failingDeviceIsReported() {
    device->RefuseOpen(2, "Kein Gerät");
    RunWith([] { return false; });
    QCOMPARE(dialogs->Errors.size(), 1);
    QVERIFY2(dialogs->Errors[0].contains("Kein Gerät"), qPrintable(dialogs->Errors[0]));
    QVERIFY(w->Button2->isEnabled());
    QCOMPARE(w->windowTitle(), QString("BANDLAUF 0.6"));
  }

  void helpShowsTopicOne() {
    Show();
    w->SetHelpFile(QStringLiteral(BANDLAUF_HELP_COLLECTION));
    QTest::mouseClick(w->Button4, Qt::LeftButton);
    QWidget* help = w->HelpViewer().Window();
    QVERIFY(help);
    QVERIFY(help->isVisible());
    QVERIFY(w->HelpViewer().Browser()->toPlainText().contains("Z9001"));
    QVERIFY(w->HelpViewer().Browser()->source().toString().endsWith("index.html"));
    QVERIFY(dialogs->Errors.isEmpty());
    // Closing the main window closes the help as well.
    w->close();
    QVERIFY(!help->isVisible());
  }

  // Links between the pages stay in the help window; the contents list comes from the
  // help project and follows the page; Back, Forward and Home walk the pages seen.
  void helpFollowsLinksAndContents() {
    Show();
    w->SetHelpFile(QStringLiteral(BANDLAUF_HELP_COLLECTION));
    QTest::mouseClick(w->Button4, Qt::LeftButton);
    THelpViewer& help = w->HelpViewer();
    QVERIFY(help.Window());
    QVERIFY(QTest::qWaitForWindowExposed(help.Window()));
    QTreeView* contents = help.Contents();
    QTRY_COMPARE(ContentTitles(contents->model()),
                 QStringList({"Bandlauf", "Bandlauf>Dateiformate", "Bandlauf>Dateikopf bearbeiten",
                              "Bandlauf>Ausgabe und Lautstärke", "Bandlauf>Kassette lesen",
                              "Bandlauf>Bandlauf im Browser"}));
    QCOMPARE(PageShown(help), QString("index.html"));
    QTRY_COMPARE(contents->currentIndex().data().toString(), QString("Bandlauf"));
    QVERIFY(!help.BackAction()->isEnabled());

    QVERIFY(ClickLink(help.Browser(), "dateien.html"));
    QCOMPARE(PageShown(help), QString("dateien.html"));
    QVERIFY(help.Browser()->toPlainText().contains("Dateiformate"));
    QCOMPARE(contents->currentIndex().data().toString(), QString("Dateiformate"));

    // An entry of the list shows its page.
    const QModelIndex entry = contents->model()->index(2, 0, contents->model()->index(0, 0));
    QTest::mouseClick(contents->viewport(), Qt::LeftButton, {}, contents->visualRect(entry).center());
    QCOMPARE(PageShown(help), QString("ausgabe.html"));

    help.BackAction()->trigger();
    QCOMPARE(PageShown(help), QString("dateien.html"));
    QVERIFY(help.ForwardAction()->isEnabled());
    help.ForwardAction()->trigger();
    QCOMPARE(PageShown(help), QString("ausgabe.html"));
    help.HomeAction()->trigger();
    QCOMPARE(PageShown(help), QString("index.html"));
    QCOMPARE(contents->currentIndex().data().toString(), QString("Bandlauf"));

    // A web address goes to the desktop's browser; the page stays.
    TUrlCatcher browser;
    QDesktopServices::setUrlHandler("https", &browser, "Catch");
    emit help.Browser()->anchorClicked(QUrl("https://example.org/z9001"));
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(browser.Urls, QList<QUrl>{QUrl("https://example.org/z9001")});
    QCOMPARE(PageShown(help), QString("index.html"));
    QVERIFY(dialogs->Errors.isEmpty());
  }

  // Enter and the keypad's Enter click the focused button; no button is a default button.
  void enterClicksFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
  }
  void enterClicksFocusedButton() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Show();
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
      QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
    }
    w->Button1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w->Button1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(dialogs->FileShowings.size(), 1);  // "Öffnen" showed its dialog
    for (QPushButton* b : w->findChildren<QPushButton*>()) QVERIFY(!b->isDefault());

    QCOMPARE(QApplication::focusWidget(), w->Button1);
    QTest::keyClick(w->Button1, Qt::Key_Tab);  // moves on, clicks nothing
    QCOMPARE(dialogs->FileShowings.size(), 1);
    w->Button3->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w->Button3, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(!w->isVisible());  // "Ende"
  }

  // The fault: a live run disabled "Ausgabe" under the focus, which went on into the volume
  // edit with its text selected. The focus goes to "Ende" for the run and back to
  // "Ausgabe" after it, so a second Enter plays again instead of ending the program.
  void focusLeftInVolumeEditDuringRun() {
    WriteFile(Path("run.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300, 0, 3));
    Show();
    Open(Path("run.tap"));
    QList<QWidget*> focusDuringRun;
    QTimer pass;
    pass.setInterval(0);
    connect(&pass, &QTimer::timeout, [&] {
      if (w->Running()) focusDuringRun.append(QApplication::focusWidget());
      device->FinishAll();
    });
    pass.start();
    w->Button2->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w->Button2, Qt::Key_Return);
    QVERIFY(!focusDuringRun.isEmpty());
    QCOMPARE(focusDuringRun.first(), w->Button3);
    QCOMPARE(QApplication::focusWidget(), w->Button2);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    pass.stop();
    QVERIFY(w->isVisible());
    QCOMPARE(BytesWritten(), 2 * TapeSampleCount(w->LoadedTape().TapeImage, TimingOf(TTimingId::tiZ9001)));
    QCOMPARE(w->edVolume->text(), QString("4"));
  }

  // A save whose file would not open again as the program shown asks first; "Nein"
  // writes nothing, "Ja" writes as before. The question comes before the overwrite
  // question. (The cases of name, type, kind and layout are in tests/tape.)
  void saveThatLosesTheProgramAsks_data() {
    QTest::addColumn<QString>("nameDotType");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("question");
    const QString prefix = "Die Datei wird beim Öffnen nicht als Programm ";
    const QString blank = "der Name enthält ein Leerzeichen, erlaubt sind nur Zeichen von 21H bis 7FH; "
                          "sie wird als Speicherabzug geöffnet.";
    QTest::newRow("blank, data only") << "MY PROG.COM" << "out.kcc" << 2
                                      << prefix + "„MY PROG.COM“ erkannt: " + blank + " Trotzdem speichern?";
    QTest::newRow("blank, tape file") << "MY PROG.COM" << "out.tap" << 1 << "";
    QTest::newRow("Ö, data only, no extension typed")
        << "GRÖßE.COM" << "out" << 2
        << prefix + "„GRÖßE.COM“ erkannt: der Name enthält „Ö“ (D6H), erlaubt sind nur Zeichen von 21H bis 7FH; "
                    "sie wird als Speicherabzug geöffnet. Trotzdem speichern?";
    QTest::newRow("MC as .sss") << "HELLO.COM" << "out.sss" << 3
                                << prefix + "„HELLO.COM“ erkannt: eine Datei mit der Endung .sss wird als "
                                            "BASIC-Programm geöffnet. Trotzdem speichern?";
    QTest::newRow("MC as .wav") << "MY PROG.COM" << "out.wav" << 4 << "";
  }
  void saveThatLosesTheProgramAsks() {
    QFETCH(QString, nameDotType);
    QFETCH(QString, target);
    QFETCH(int, filterIndex);
    QFETCH(QString, question);
    const QString written = QFileInfo(target).suffix().isEmpty() ? target + ".kcc" : target;
    for (const bool yes : {false, true}) {
      init();
      WriteFile(Path("a.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300));
      WriteFile(Path(written), "old");
      Show();
      Open(Path("a.tap"));
      TypeAndLeave(w->edFilename, nameDotType);
      dialogs->FileAnswers.append({true, Path(target), filterIndex});
      dialogs->YesNoAnswers.append(yes);
      dialogs->ConfirmAnswers.append(TModalResult::mrYes);
      QTest::mouseClick(w->Button5, Qt::LeftButton);
      QVERIFY2(dialogs->Errors.isEmpty(), qPrintable(dialogs->Errors.join('\n')));
      QCOMPARE(dialogs->YesNoQuestions, question.isEmpty() ? QStringList() : QStringList{question});
      const bool saves = question.isEmpty() || yes;
      // "Nein" ends the save before the overwrite question.
      QCOMPARE(dialogs->Questions.size(), saves ? 1 : 0);
      QCOMPARE(ReadFile(Path(written)) != "old", saves);
    }
  }

  // A memory dump longer than the memory from 0300H loads, with a warning beside it.
  void longMemoryDumpWarns() {
    WriteFile(Path("fits.bin"), QByteArray(0xFD00, '\xC9'));
    WriteFile(Path("long.bin"), QByteArray(0xFD01, '\xC9'));
    Show();
    Open(Path("fits.bin"));
    QVERIFY(dialogs->Warnings.isEmpty());
    Open(Path("long.bin"));
    QCOMPARE(dialogs->Warnings, QStringList{"Der Speicherabzug ist länger als der Speicher des Z9001 ab 0300H."});
    QCOMPARE(w->edFilename->text(), QString("LONG.BIN"));
    QCOMPARE(w->EADR->text(), QString("0001"));
  }

  // Sends a drag of the given files onto the window and drops it; returns whether the
  // window took the drag.
  bool DropFiles(const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files) urls.append(QUrl::fromLocalFile(f));
    data.setUrls(urls);
    const QPoint at = w->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enter);
    const bool taken = enter.isAccepted();
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &drop);
    QCoreApplication::processEvents();
    return taken;
  }

  // A file dropped on the window opens as through "Öffnen": the header is shown, the
  // save dialog starts from its name, a failure is shown as with "Öffnen".
  void droppedFileOpens() {
    WriteFile(Path("prog.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300));
    WriteFile(Path("odd.tap"), McTapeFile("ODD", "COM", 0x1000, 0x1010, 0x1000) + "xyz");
    Show();
    QVERIFY(DropFiles({Path("prog.tap")}));
    QCOMPARE(w->edFilename->text(), QString("HELLO.COM"));
    QCOMPARE(w->AADR->text(), QString("0300"));
    QVERIFY(w->Button2->isEnabled() && w->Button5->isEnabled());
    QVERIFY(dialogs->FileShowings.isEmpty());
    dialogs->FileAnswers.append({false, {}, 1});
    QTest::mouseClick(w->Button5, Qt::LeftButton);
    QCOMPARE(dialogs->FileShowings.last().FileName, Path("prog"));

    QVERIFY(DropFiles({Path("odd.tap")}));
    QCOMPARE(dialogs->Warnings, QStringList{QString::fromUtf8(WarnTapeLength)});
    QCOMPARE(w->edFilename->text(), QString("ODD.COM"));

    QVERIFY(DropFiles({Path("gone.tap")}));
    QCOMPARE(dialogs->Errors.size(), 1);
    QVERIFY(dialogs->Errors[0].contains(Path("gone.tap")));
    QCOMPARE(w->edFilename->text(), QString("ODD.COM"));

    // Two files at once, or none that is local, are not taken.
    QVERIFY(!DropFiles({Path("prog.tap"), Path("odd.tap")}));
    QMimeData text;
    text.setText("prog.tap");
    QDragEnterEvent enter(w->rect().center(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enter);
    QVERIFY(!enter.isAccepted());
  }

  // While a live run holds the window a drop is refused like "Öffnen".
  void dropDuringRunIsRefused() {
    WriteFile(Path("other.tap"), McTapeFile("OTHER", "COM", 0x1000, 0x1010, 0x1000));
    bool tried = false, taken = true;
    RunWith([&] {
      if (!w->Running()) return true;
      if (!tried) {
        tried = true;
        taken = DropFiles({Path("other.tap")});
      }
      device->FinishAll();
      return true;
    });
    QVERIFY(tried);
    QVERIFY(!taken);
    QCoreApplication::processEvents();
    QCOMPARE(w->edFilename->text(), QString("HELLO.COM"));
    QCOMPARE(w->LoadedTape().TapeHeader.Name, std::string("HELLO"));
  }

  void missingHelpIsSilent() {
    Show();
    w->SetHelpFile(Path("nothing.qhc"));
    QTest::mouseClick(w->Button4, Qt::LeftButton);
    QVERIFY(!w->HelpViewer().Window());
    QVERIFY(dialogs->Errors.isEmpty());
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetUpApplication(app);
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
