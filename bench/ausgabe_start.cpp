// SPDX-License-Identifier: MIT
// How promptly "Ausgabe" starts, and what is left on the sound server after a run:
// the window plays a short tape several times; each time the time from the click
// until the first sound arrives from the sink's monitor, then, a second after "Ende", whether
// the window still has a stream on the server and the sink's state. Run it against the
// private server: scripts/with-pulse.sh build/bench/ausgabe_start. Not a test: it
// prints the figures (bench/README.md).
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/async_player.h"
#include "tests/audio/recorder.h"
#include "tests/ui/scripted_dialogs.h"
#include "tests/ui/tape_files.h"
#include "ui/application.h"
#include "ui/main_window.h"

using namespace bandlauf;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t Rate = 22050;
constexpr int Runs = 8;

// What a shell command prints.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// This process's streams on the sound server, and the state of the sink.
int OwnStreams() {
  const std::string list = Output("pactl list sink-inputs");
  const std::string pid = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
  int n = 0;
  for (std::size_t at = list.find(pid); at != std::string::npos; at = list.find(pid, at + 1)) ++n;
  return n;
}

std::string SinkState(const std::string& sink) {
  const std::string list = Output("pactl list short sinks");
  const std::size_t at = list.find(sink + "\t");
  if (at == std::string::npos) return "?";
  const std::size_t end = list.find('\n', at);
  const std::string line = list.substr(at, end - at);
  return line.substr(line.rfind('\t') + 1);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetUpApplication(app);
  const char* sinkName = std::getenv("BANDLAUF_TEST_SINK");
  const std::string sink = sinkName ? sinkName : "bandlauf";
  TMonitorRecorder recorder(sink);
  if (!recorder.WaitForSamples(Rate / 4, 5s)) {
    std::fprintf(stderr, "parec nimmt nichts auf (scripts/with-pulse.sh?)\n");
    return 1;
  }
  QTemporaryDir dir;
  auto dialogs = std::make_shared<TScriptedDialogs>();
  TfrmBandlauf w(CreatePulseDevice(), dialogs);
  w.show();
  WriteFile(dir.filePath("band.tap"), McTapeFile("KURZ", "COM", 0x0300, 0x0380, 0x0300, 0, 1));
  dialogs->FileAnswers.append({true, dir.filePath("band.tap"), 1});
  QTest::mouseClick(w.Button1, Qt::LeftButton);

  std::vector<double> starts;
  std::printf("Lauf  bis zum ersten Ton  Ströme danach  Senke danach\n");
  for (int run = 1; run <= Runs; ++run) {
    // From the click until the first sound arrives from the monitor (its own delay is the
    // same for every run).
    const std::size_t clickAt = recorder.Samples().size();
    const auto clicked = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point heard{};
    std::size_t firstSound = 0;
    QTimer pass;
    pass.setInterval(0);
    QObject::connect(&pass, &QTimer::timeout, [&] {
      const auto rec = recorder.Samples();
      for (std::size_t i = clickAt; i < rec.size() && firstSound == 0; ++i)
        if (rec[i] != 0x80) firstSound = i;
      if (firstSound == 0) return;
      heard = std::chrono::steady_clock::now();
      pass.stop();
      QTest::mouseClick(w.Button3, Qt::LeftButton);  // "Ende": the next run follows
    });
    pass.start();
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    pass.stop();
    QTest::qWait(1000);
    const double start = std::chrono::duration<double>(heard - clicked).count();
    starts.push_back(start);
    std::printf("%4d  %14.0f ms  %13d  %s\n", run, start * 1000, OwnStreams(), SinkState(sink).c_str());
  }
  recorder.Stop();
  std::sort(starts.begin(), starts.end());
  std::printf("Median bis zum ersten Ton: %.0f ms\n", starts[starts.size() / 2] * 1000);
  return 0;
}
