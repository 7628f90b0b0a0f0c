// SPDX-License-Identifier: MIT
// The strip of one recording with its blocks.
#include "ui/waveform_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "common/errors.h"
#include "common/format.h"
#include "decode/audio_file.h"

namespace bandlauf {

namespace {

// Below this many samples per pixel column the overview is too coarse: the file's own
// samples are read for the columns shown (a few seconds at most).
constexpr double FineBelowSlices = 1.0;
// Heights of the bands with the file names, with the block numbers and with the time
// axis, in pixels.
constexpr int FileBand = 15;
constexpr int LabelBand = 16;
constexpr int AxisBand = 14;
// The waves of the block shown are drawn once the narrowest of them is this wide, in a
// band of this height with the bytes above it.
constexpr double WaveMinPixels = 4;
constexpr int WaveBand = 13;
constexpr int ByteBand = 15;

}  // namespace

QColor StateColor(TBlockState state) { return QColor(StateKeyOf(state).Colour); }

QColor MadeColor(TBlockMade made) {
  const TViewKey* key = MadeKeyOf(made);
  return key ? QColor(key->Colour) : QColor();
}

TWaveformView::TWaveformView(QWidget* parent) : QWidget(parent) {
  // Qt then leaves out erasing the background, so paintEvent has to cover the whole widget itself;
  // its first fillRect does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
}

void TWaveformView::SetRecording(const TRecording& recording, int channel, std::vector<TBlockMark> marks) {
  // New marks for the same path and channel keep the samples already read, and also the memory of
  // a failed read. FFineFirst = -1 alone makes FileSamples treat its buffer as empty.
  if (FPath != QString::fromStdString(recording.Path) || FChannel != channel) {
    FFine.clear();
    FFineFirst = -1;
    FFileFailed = false;
  }
  FPath = QString::fromStdString(recording.Path);
  FChannel = channel;
  FRate = recording.Overview.SampleRate > 0 ? recording.Overview.SampleRate : recording.SampleRate;
  FSamples = recording.Samples;
  FOverview = recording.Overview;
  FMarks = std::move(marks);
  update();
}

void TWaveformView::SetFileSpans(std::vector<TFileSpan> spans) {
  FSpans = std::move(spans);
  update();
}

void TWaveformView::SetWindow(double start, double seconds) {
  FStart = start;
  // At least a millisecond, because XOf divides by FSeconds.
  FSeconds = std::max(seconds, 1e-3);
  update();
}

void TWaveformView::SetWaves(TBlockWaves waves) {
  FWaves = std::move(waves);
  update();
}

void TWaveformView::SetCursor(double at) {
  FCursor = at;
  update();
}

double TWaveformView::Seconds() const { return FRate > 0 ? static_cast<double>(FSamples) / FRate : 0; }

// Linear in the window: with FStart 10, FSeconds 5 and a width of 600, second 12 lands at x 240.
// Places outside the window give values below 0 or beyond the width, which callers have to expect.
int TWaveformView::XOf(double seconds) const {
  return static_cast<int>(std::lround((seconds - FStart) / FSeconds * width()));
}

int TWaveformView::MarkAt(int x) const {
  for (std::size_t i = 0; i < FMarks.size(); ++i) {
    const int left = XOf(FMarks[i].Start), right = std::max(XOf(FMarks[i].End), left + 3);
    if (x >= left && x <= right) return static_cast<int>(i);
  }
  return -1;
}

// Makes FFine cover count samples from first and tells whether it does; on false, Columns falls
// back to the overview. After a failed read no other is tried until SetRecording brings another
// path or channel.
bool TWaveformView::FileSamples(std::int64_t first, std::int64_t count) {
  if (first >= FFineFirst && first + count <= FFineFirst + FFineCount && FFineFirst >= 0) return true;
  if (FFileFailed || FPath.isEmpty()) return false;
  // Somewhat more than shown, so that a small scroll draws without reading.
  const std::int64_t from = std::max<std::int64_t>(0, first - count / 2);
  // Half the count is added on either side: first 1000 and count 400 read 800 up to 1600.
  const std::int64_t n = count * 2;
  try {
    FFine = ReadRecordingSamples(FPath.toStdString(), FChannel, from, n);
  } catch (const Exception&) {
    // A recording made live without its file, or a file gone since: the overview stays.
    FFileFailed = true;
    return false;
  }
  FFineFirst = from;
  FFineCount = static_cast<std::int64_t>(FFine.size());
  // The one sample of tolerance matches the extra one Columns adds to its count, so a window
  // ending exactly at the file's end still passes.
  return first >= FFineFirst && first + count <= FFineFirst + FFineCount + 1;
}

// Both vectors get one entry per pixel; a column without data stays 0 and falls on the zero line.
void TWaveformView::Columns(std::vector<float>& low, std::vector<float>& high) {
  const int w = width();
  low.assign(static_cast<std::size_t>(w), 0);
  high.assign(static_cast<std::size_t>(w), 0);
  FDrewSamples = false;
  if (FRate <= 0 || w <= 0) return;
  const double samplesPerColumn = FSeconds * FRate / w;
  const std::int64_t first = static_cast<std::int64_t>(std::floor(FStart * FRate));
  const std::int64_t count = static_cast<std::int64_t>(std::ceil(FSeconds * FRate)) + 1;
  // The zoom is tested first, so the file is not touched while a column spans a slice or more.
  // Five seconds at 48000 on 600 pixels are 400 samples per column.
  if (samplesPerColumn < FOverview.SamplesPerSlice * FineBelowSlices && FileSamples(std::max<std::int64_t>(first, 0), count)) {
    FDrewSamples = true;
    for (int x = 0; x < w; ++x) {
      const std::int64_t a = static_cast<std::int64_t>(std::floor((FStart + FSeconds * x / w) * FRate));
      // The end is exclusive, and the added one lets a column share a sample with the next, which
      // keeps the wave connected. At 2.5 samples per column from 0, the first takes 0 to 2, the
      // second 2 to 5.
      const std::int64_t b = std::max(a + 1, static_cast<std::int64_t>(std::floor((FStart + FSeconds * (x + 1) / w) * FRate)) + 1);
      float lo = 0, hi = 0;
      bool any = false;
      for (std::int64_t i = std::max(a, FFineFirst); i < std::min(b, FFineFirst + FFineCount); ++i) {
        const float v = FFine[static_cast<std::size_t>(i - FFineFirst)];
        // A NaN or infinity would otherwise reach lround in paintEvent, which has no defined
        // result for it.
        if (!std::isfinite(v)) continue;
        // The first finite sample replaces the starting 0, so a column wholly above or below zero
        // is not stretched to the zero line.
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
      }
      low[static_cast<std::size_t>(x)] = lo;
      high[static_cast<std::size_t>(x)] = hi;
    }
    return;
  }
  const std::size_t slices = FOverview.Min.size();
  for (int x = 0; x < w; ++x) {
    const double t0 = FStart + FSeconds * x / w, t1 = FStart + FSeconds * (x + 1) / w;
    if (t1 < 0) continue;
    // At least one slice per column; columns narrower than a slice repeat it.
    std::size_t a = FOverview.SliceAt(std::max(t0, 0.0)), b = std::max(a + 1, FOverview.SliceAt(t1));
    float lo = 0, hi = 0;
    for (std::size_t i = a; i < std::min(b, slices); ++i) {
      lo = i == a ? FOverview.Min[i] : std::min(lo, FOverview.Min[i]);
      hi = i == a ? FOverview.Max[i] : std::max(hi, FOverview.Max[i]);
    }
    low[static_cast<std::size_t>(x)] = lo;
    high[static_cast<std::size_t>(x)] = hi;
  }
}

void TWaveformView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  p.fillRect(rect(), QColor(250, 250, 247));
  const int fileBand = FSpans.empty() ? 0 : FileBand;
  const int labelBottom = fileBand + LabelBand;
  // Where the waves of the block shown can be seen, their band takes the foot of the
  // wave's room.
  double narrowest = 1e9;
  for (const TWaveMark& m : FWaves.Waves) narrowest = std::min(narrowest, (m.End - m.Start) / FSeconds * w);
  const bool waves = !FWaves.Waves.empty() && narrowest >= WaveMinPixels;
  const int wavesBand = waves ? WaveBand + ByteBand : 0;
  const int waveTop = labelBottom, waveHeight = std::max(8, h - labelBottom - AxisBand - wavesBand);
  const int axisTop = waveTop + waveHeight + wavesBand;
  const double mid = waveTop + waveHeight / 2.0, half = waveHeight / 2.0 - 2;
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.8);
  p.setFont(small);
  const QFontMetrics fm = p.fontMetrics();

  // The files: a bar over their blocks with the name, as far as it fits.
  for (const TFileSpan& s : FSpans) {
    const int left = std::max(XOf(s.Start), 0), right = std::min(std::max(XOf(s.End), left + 2), w);
    if (right <= 0 || left >= w) continue;
    const QRect bar(left, 1, right - left, fileBand - 3);
    p.fillRect(bar, QColor(222, 228, 240));
    p.setPen(QColor(120, 135, 170));
    p.drawLine(bar.left(), bar.bottom(), bar.right(), bar.bottom());
    p.setPen(QColor(30, 40, 70));
    p.drawText(bar.adjusted(3, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(QString::fromStdString(s.Name), Qt::ElideRight, bar.width() - 5));
  }

  // The blocks: a tinted band over the wave and their numbers above it.
  int lastLabelRight = -1000;
  for (const TBlockMark& m : FMarks) {
    const int left = XOf(m.Start), right = std::max(XOf(m.End), left + 3);
    if (right < 0 || left > w) continue;
    QColor fill = StateColor(m.State);
    fill.setAlpha(m.State == TBlockState::bsMissing ? 90 : 55);
    p.fillRect(QRect(left, waveTop, right - left, waveHeight), fill);
    QColor band = StateColor(m.State);
    p.fillRect(QRect(left, waveTop - 4, right - left, 4), band);
    const TViewKey* made = MadeKeyOf(m.Made);
    if (made) {
      p.setPen(QPen(MadeColor(m.Made), 2));
      p.drawRect(QRect(left + 1, waveTop + 1, right - left - 2, waveHeight - 3));
    }
    const QString label = QString::fromStdString(Hex2(m.Number)) + (made ? QString(" ") + made->Letter : QString());
    const int labelWidth = fm.horizontalAdvance(label);
    const int lx = std::max(left, 0) + 1;
    if (lx > lastLabelRight + 2 && lx < w) {
      p.setPen(band.darker(130));
      p.drawText(QPoint(lx, labelBottom - 6), label);
      lastLabelRight = lx + labelWidth;
    }
  }

  // The wave over the zero line; nothing past the end of the recording.
  p.setPen(QColor(180, 180, 180));
  const int endX = FRate > 0 ? std::min(w, XOf(Seconds())) : 0;
  p.drawLine(0, static_cast<int>(mid), std::max(endX, 0), static_cast<int>(mid));
  std::vector<float> low, high;
  Columns(low, high);
  p.setPen(QColor(30, 50, 110));
  for (int x = 0; x < endX; ++x) {
    const int y0 = static_cast<int>(std::lround(mid - high[static_cast<std::size_t>(x)] * half));
    const int y1 = static_cast<int>(std::lround(mid - low[static_cast<std::size_t>(x)] * half));
    p.drawLine(x, y0, x, std::max(y0, y1));
  }

  FDrewWaves = waves && PaintWaves(p, waveTop + waveHeight, wavesBand);

  if (FCursor >= 0) {
    p.setPen(QPen(QColor(200, 0, 0), 1, Qt::DashLine));
    const int x = XOf(FCursor);
    p.drawLine(x, waveTop, x, axisTop);
  }

  // The time axis (none without a recording).
  p.setPen(QColor(150, 150, 150));
  p.drawLine(0, axisTop, w, axisTop);
  p.setPen(QColor(70, 70, 70));
  for (const TTimeTick& t : FRate > 0 ? TimeTicks(FStart, FSeconds, w) : std::vector<TTimeTick>{}) {
    const int x = XOf(t.At);
    p.drawLine(x, axisTop, x, axisTop + 3);
    p.drawText(QPoint(x + 2, axisTop + AxisBand - 2), QString::fromStdString(t.Label));
  }
  p.setPen(palette().mid().color());
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool TWaveformView::PaintWaves(QPainter& p, int top, int height) {
  const int w = width();
  const QFontMetrics fm = p.fontMetrics();
  const QColor doubtColour(StateKeyOf(TBlockState::bsBad).Colour);
  // The bytes: a bracket over their waves, the value in the middle; doubtful ones red.
  const int byteTop = top, cellTop = top + ByteBand, cellHeight = height - ByteBand - 1;
  for (const TByteMark& b : FWaves.Bytes) {
    const int left = XOf(b.Start), right = XOf(b.End);
    if (right < 0 || left > w) continue;
    p.setPen(b.Doubtful ? doubtColour : QColor(90, 100, 120));
    p.drawLine(left + 1, byteTop + ByteBand - 3, right - 1, byteTop + ByteBand - 3);
    p.drawLine(left + 1, byteTop + ByteBand - 6, left + 1, byteTop + ByteBand - 3);
    p.drawLine(right - 1, byteTop + ByteBand - 6, right - 1, byteTop + ByteBand - 3);
    QFont f = p.font();
    f.setBold(b.Doubtful);
    p.setFont(f);
    p.setPen(b.Doubtful ? doubtColour : QColor(30, 40, 70));
    p.drawText(QRect(left, byteTop, right - left, ByteBand - 4), Qt::AlignCenter, QString::fromStdString(b.Text));
    f.setBold(false);
    p.setFont(f);
  }
  // The waves: a cell each in the colour of what it was taken for, its letter where it
  // fits; a doubtful one hatched in red.
  for (const TWaveMark& m : FWaves.Waves) {
    const int left = XOf(m.Start), right = XOf(m.End);
    if (right < 0 || left > w) continue;
    const QRect cell(left, cellTop, std::max(1, right - left), cellHeight);
    const TViewKey& key = WaveKeyOf(m.Taken);
    p.fillRect(cell, QColor(key.Colour));
    if (m.Doubtful) p.fillRect(cell, QBrush(doubtColour, Qt::BDiagPattern));
    p.setPen(QColor(250, 250, 247));
    p.drawLine(cell.topLeft(), cell.bottomLeft());
    if (cell.width() >= fm.horizontalAdvance(key.Letter) + 2) {
      p.setPen(m.Taken == TWaveTaken::wtUnread ? QColor(255, 255, 255) : QColor(20, 25, 40));
      p.drawText(cell, Qt::AlignCenter, key.Letter);
    }
  }
  return true;
}

void TWaveformView::mousePressEvent(QMouseEvent* event) {
  const int mark = MarkAt(static_cast<int>(event->position().x()));
  if (mark >= 0) emit MarkClicked(mark);
}

void TWaveformView::wheelEvent(QWheelEvent* event) {
  // A usual wheel notch is 120, so one step; finer wheels give fractions.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  // The second under the pointer, which a zoom is to be centred on.
  const double at = FStart + FSeconds * event->position().x() / std::max(width(), 1);
  if (event->modifiers() & Qt::ControlModifier)
    emit ZoomAsked(at, std::pow(0.8, steps));
  else
    emit ScrollAsked(-steps * FSeconds / 8);
  event->accept();
}

}  // namespace bandlauf
