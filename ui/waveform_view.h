// SPDX-License-Identifier: MIT
// A strip showing one recording: its wave drawn from the overview (lowest and highest
// sample per slice), or from the file's own samples once zoomed in that far, and every
// block read from it marked with its number and coloured by its verdict.
#pragma once

#include <QColor>
#include <QString>
#include <QPainter>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "report/block_waves.h"
#include "report/reading_view.h"
#include "merge/tape_files.h"

namespace bandlauf {

// The colours of the verdicts and of how a block was made (the legend's), shared by the
// strip and the lists.
QColor StateColor(TBlockState state);
QColor MadeColor(TBlockMade made);

class TWaveformView : public QWidget {
  Q_OBJECT
public:
  explicit TWaveformView(QWidget* parent = nullptr);

  // What to draw: a recording (its overview; its Path is read again for finer views
  // when it is a file) and its channel, and the blocks to mark. The recording is copied
  // only as far as drawing needs (overview, path, rate).
  void SetRecording(const TRecording& recording, int channel, std::vector<TBlockMark> marks);
  // Where the files lie, for the band over the blocks (none: no band).
  void SetFileSpans(std::vector<TFileSpan> spans);
  const std::vector<TFileSpan>& FileSpans() const { return FSpans; }
  // The time shown: from start, seconds long.
  void SetWindow(double start, double seconds);
  double WindowStart() const { return FStart; }
  double WindowSeconds() const { return FSeconds; }
  // The waves of the block shown and the bytes they make, drawn under the wave where a
  // wave is wide enough to be seen (none: nothing drawn).
  void SetWaves(TBlockWaves waves);
  const TBlockWaves& Waves() const { return FWaves; }
  // Whether the last paint drew them.
  bool DrewWaves() const { return FDrewWaves; }
  // A place to mark with a line (seconds; negative: none).
  void SetCursor(double at);
  // The length of the recording in seconds.
  double Seconds() const;
  const std::vector<TBlockMark>& Marks() const { return FMarks; }
  // Whether the last paint drew samples read from the file (not the overview).
  bool DrewSamples() const { return FDrewSamples; }
  // The mark at a point of the strip, or -1.
  int MarkAt(int x) const;
  // The x of a second of the recording in the strip.
  int XOf(double seconds) const;

  QSize sizeHint() const override { return {600, 90}; }
  QSize minimumSizeHint() const override { return {200, 60}; }

signals:
  // A mark was clicked (index into Marks()).
  void MarkClicked(int mark);
  // The wheel asks for a zoom around a second (factor below 1: in) or a scroll.
  void ZoomAsked(double at, double factor);
  void ScrollAsked(double seconds);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  // Lowest and highest sample in each pixel column, from the overview or the file.
  void Columns(std::vector<float>& low, std::vector<float>& high);
  bool FileSamples(std::int64_t first, std::int64_t count);
  // The waves and bytes in the band from top, height pixels high; false where the waves
  // are too narrow to be seen.
  bool PaintWaves(QPainter& p, int top, int height);

  QString FPath;
  int FChannel = 0;
  double FRate = 0;
  std::int64_t FSamples = 0;
  TWaveOverview FOverview;
  std::vector<TBlockMark> FMarks;
  std::vector<TFileSpan> FSpans;
  TBlockWaves FWaves;
  bool FDrewWaves = false;
  double FStart = 0, FSeconds = 1;
  double FCursor = -1;
  bool FDrewSamples = false;
  // The samples last read from the file, and from where: a repaint does not read again.
  std::vector<float> FFine;
  std::int64_t FFineFirst = -1, FFineCount = 0;
  bool FFileFailed = false;
};

}  // namespace bandlauf
