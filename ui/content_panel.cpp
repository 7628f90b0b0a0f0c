// SPDX-License-Identifier: MIT
// The tab "Inhalt": the core's content lines in a list that scrolls, in a fixed-width
// font so that the columns of a disassembly and the hex view stand under each other.
#include "ui/content_panel.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "content/tape_content.h"
#include "ui/waveform_view.h"

namespace bandlauf {

namespace {

QString Qs(const std::string& s) { return QString::fromStdString(s); }

// How strongly a damaged line is tinted with its block's colour.
constexpr int DamageTintAlpha = 60;

}  // namespace

TContentPanel::TContentPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* top = new QHBoxLayout;
  FTitle = new QLabel(this);
  FHex = new QCheckBox("Hex", this);
  FHex->setToolTip("Die Bytes der Datei in Hex, die Zeichen daneben");
  top->addWidget(FTitle, 1);
  top->addWidget(FHex);
  layout->addLayout(top);
  FLines = new QListWidget(this);
  FLines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  FLines->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Nothing cut: a long line scrolls sideways.
  FLines->setTextElideMode(Qt::ElideNone);
  FLines->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  layout->addWidget(FLines, 1);
  connect(FHex, &QCheckBox::toggled, this, [this] { Fill(); });
  ShowFile(nullptr);
}

void TContentPanel::ShowFile(const TFoundFile* file) {
  FFile = file;
  Fill();
}

void TContentPanel::Fill() {
  FLines->clear();
  if (!FFile) {
    FTitle->setText("Keine Datei gewählt.");
    return;
  }
  const TContent content = FileContent(ContentSourceOf(*FFile), FHex->isChecked());
  int damaged = 0;
  for (const TContentLine& line : content.Lines) {
    auto* item = new QListWidgetItem(Qs(FormatContentLine(line)), FLines);
    if (!LineDamaged(line)) continue;
    ++damaged;
    const auto worst = std::find_if(line.Blocks.begin(), line.Blocks.end(),
                                    [](const TContentBlock& b) { return b.State != TBlockState::bsGood; });
    QColor tint = StateColor(worst->State);
    tint.setAlpha(DamageTintAlpha);
    item->setBackground(tint);
    item->setToolTip(Qs(DamageText(line)));
  }
  QString title = Qs(ContentViewName(content.View)) + ", " + QString::number(content.Lines.size()) + " Zeilen";
  if (damaged > 0) title += ", davon " + QString::number(damaged) + " aus Blöcken, die nicht gut sind";
  FTitle->setText(title);
}

}  // namespace bandlauf
