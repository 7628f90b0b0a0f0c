// SPDX-License-Identifier: MIT
// "Ausgabe" and "Ende" on the private sound server of the test run, whose sink's
// monitor is recorded.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "audio/async_player.h"
#include "signal/encoder.h"
#include "signal/output_run.h"
#include "signal/wav_file.h"
#include "tests/audio/recorder.h"
#include "tests/ui/scripted_dialogs.h"
#include "tests/ui/tape_files.h"
#include "ui/application.h"
#include "ui/main_window.h"

using namespace bandlauf;

using namespace std::chrono_literals;

namespace {

constexpr std::size_t Rate = 22050;

std::size_t SoundSamples(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t to) {
  to = std::min(to, v.size());
  if (from >= to) return 0;
  return static_cast<std::size_t>(std::count_if(v.begin() + static_cast<std::ptrdiff_t>(from),
                                                v.begin() + static_cast<std::ptrdiff_t>(to),
                                                [](std::uint8_t s) { return s != 0x80; }));
}

// This process's playback streams on the sound server (pactl list sink-inputs).
int OwnStreams() {
  std::string list;
  if (FILE* p = ::popen("pactl list sink-inputs 2>/dev/null", "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) list.append(buffer, n);
    ::pclose(p);
  }
  const std::string pid = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
  int n = 0;
  for (std::size_t at = list.find(pid); at != std::string::npos; at = list.find(pid, at + 1)) ++n;
  return n;
}

}  // namespace

class WindowPulseTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  std::shared_ptr<TScriptedDialogs> dialogs = std::make_shared<TScriptedDialogs>();

  // Opens a tape file with the given number of data blocks and starts "Ausgabe" with
  // the given timing; tick runs on every pass of the run's pump until it returns false.
  void Run(TfrmBandlauf& w, int blocks, int timing, const std::function<bool()>& tick) {
    WriteFile(dir.filePath("band.tap"), McTapeFile("HELLO", "COM", 0x0300, 0x06E8, 0x0300, 0, blocks));
    dialogs->FileAnswers.append({true, dir.filePath("band.tap"), 1});
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    w.cbWaveArt->setCurrentIndex(timing);
    QTimer pass;
    pass.setInterval(0);
    connect(&pass, &QTimer::timeout, [&] {
      if (!tick()) pass.stop();
    });
    pass.start();
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    pass.stop();
  }

private slots:
  void initTestCase() {
    QVERIFY2(std::getenv("BANDLAUF_TEST_PULSE"),
             "Dieser Test braucht den privaten Soundserver: über scripts/with-pulse.sh oder ./test.sh starten.");
  }

  void ausgabePlaysWithCommandsDisabled() {
    TMonitorRecorder recorder(std::getenv("BANDLAUF_TEST_SINK") ? std::getenv("BANDLAUF_TEST_SINK") : "bandlauf");
    QVERIFY2(recorder.WaitForSamples(Rate / 4, 5s), "parec nimmt nichts auf");
    TfrmBandlauf w(CreatePulseDevice(), dialogs);
    w.show();
    bool guarded = true;
    int passes = 0;
    int streamsDuring = 0;
    Run(w, 1, 2, [&] {  // "Z9001 fastsync", about three seconds
      if (++passes == 50) streamsDuring = OwnStreams();
      guarded = guarded && !w.Button1->isEnabled() && !w.Button2->isEnabled() && !w.Button5->isEnabled() &&
                w.Button3->isEnabled();
      return true;
    });
    QVERIFY(passes > 0);
    QVERIFY(guarded);
    QVERIFY(w.Button1->isEnabled() && w.Button2->isEnabled() && w.Button5->isEnabled());
    QCOMPARE(w.windowTitle(), QString("BANDLAUF 0.6"));
    // The run has returned once the signal was heard.
    QVERIFY(w.AudioPlayer().Mode() != TAsyncplayerMode::asPlaying);
    // Found with the window open after a run: its stream stayed on the server,
    // uncorked, and kept the sink running. It goes with the end of the run.
    QCOMPARE(streamsDuring, 1);
    QCOMPARE(w.AudioPlayer().Mode(), TAsyncplayerMode::asClosed);
    QCOMPARE(OwnStreams(), 0);
    // Every sound sample of the signal is heard: as many as its WAV file holds.
    QVERIFY(recorder.WaitForSamples(recorder.Samples().size() + Rate / 2, 10s));
    recorder.Stop();
    const auto rec = recorder.Samples();
    WriteWAVFile(w.SignalEncoder(), dir.filePath("band.wav").toStdString(), w.LoadedTape().TapeImage, TTimingId::tiFastSync);
    const QByteArray wav = ReadFile(dir.filePath("band.wav")).mid(44);
    const std::vector<std::uint8_t> signal(wav.begin(), wav.end());
    QCOMPARE(SoundSamples(rec, 0, rec.size()), SoundSamples(signal, 0, signal.size()));
    QVERIFY(dialogs->Errors.isEmpty());
  }

  void endFallsSilentAndEndsRun() {
    TMonitorRecorder recorder(std::getenv("BANDLAUF_TEST_SINK") ? std::getenv("BANDLAUF_TEST_SINK") : "bandlauf");
    QVERIFY2(recorder.WaitForSamples(Rate / 4, 5s), "parec nimmt nichts auf");
    TfrmBandlauf w(CreatePulseDevice(), dialogs);
    w.show();
    std::size_t atEnd = 0;
    Run(w, 6, 0, [&] {  // "Z9001", about fifteen seconds
      const auto rec = recorder.Samples();
      if (SoundSamples(rec, 0, rec.size()) < Rate / 2) return true;
      atEnd = rec.size();
      QTest::mouseClick(w.Button3, Qt::LeftButton);
      return false;
    });
    QVERIFY(atEnd > 0);
    QVERIFY(w.isVisible());
    QVERIFY(w.AudioPlayer().Mode() != TAsyncplayerMode::asPlaying);
    QCOMPARE(w.AudioPlayer().BytesPending(), std::int64_t{0});
    QCOMPARE(OwnStreams(), 0);  // a run that was stopped, too
    QVERIFY(w.Button2->isEnabled());
    // Half a second after "Ende" the sink hears silence.
    QVERIFY(recorder.WaitForSamples(atEnd + 2 * Rate, 10s));
    recorder.Stop();
    const auto rec = recorder.Samples();
    QCOMPARE(SoundSamples(rec, atEnd + Rate / 2, atEnd + 2 * Rate), std::size_t{0});
    QVERIFY(dialogs->Errors.isEmpty());
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetUpApplication(app);
  WindowPulseTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_pulse_test.moc"
