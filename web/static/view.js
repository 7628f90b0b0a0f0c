// SPDX-License-Identifier: MIT
// The view of what was read: a strip per recording drawn from the report's overview
// (lowest and highest sample per slice, never every sample), every block marked in the
// colour of its verdict, zoomable; a block's waveform around its fault.

// The legend's colours and letters, from the core's view (set by DrawRecordings).
let Colours = {};
let MadeMark = {};
const FileHeight = 16;
const StripHeight = 96;
const MarkHeight = 18;
const AxisHeight = 16;
const ZoomSteps = [1, 2, 4, 8, 16, 32, 64];
// Up to this many blocks that were not simply read good (bad, disputed, missing,
// mended) are listed open under a strip.
const OpenBlockList = 8;
// The widest canvas drawn, in device pixels: a browser draws nothing into a wider one.
const MaxCanvasPixels = 16384;
// The strips drawn last, redrawn when the page changes its width (a phone turned).
let redraws = [];
let resizeTimer = null;
window.addEventListener('resize', () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => redraws.forEach((draw) => draw()), 100);
});

// What each recording's strip shows, as the core's view marks it (the same marks the
// reading window draws, with the texts of their detail): the blocks it read with their
// own verdict, where a file took a block from it the file's verdict, a file's missing
// blocks between their neighbours.
function BlocksByRecording(report) {
  return report.view.strips.map((strip) => strip.marks.map((m) => ({
    file: m.file >= 0 ? report.files[m.file] : null,
    block: { ...m, recordingIndex: strip.recordingIndex },
  })));
}

// files: where each file lies on this strip, with its name; ticks(start, seconds,
// width): the core's time axis.
function DrawStrip(canvas, recording, blocks, files, ticks, width) {
  const o = recording.overview;
  const dpr = window.devicePixelRatio || 1;
  const height = FileHeight + StripHeight + MarkHeight + AxisHeight;
  canvas.width = Math.round(width * dpr);
  canvas.height = Math.round(height * dpr);
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  const g = canvas.getContext('2d');
  g.scale(dpr, dpr);
  g.fillStyle = '#ffffff';
  g.fillRect(0, 0, width, height);
  const seconds = Math.max(recording.seconds, 1e-3);
  const x = (s) => (s / seconds) * width;
  g.font = '11px sans-serif';
  // The files: a bar over their blocks with the name, as far as it fits.
  for (const f of files) {
    const x0 = Math.max(0, x(f.start)), x1 = Math.max(x(f.end), x0 + 2);
    g.fillStyle = '#dee4f0';
    g.fillRect(x0, 1, x1 - x0, FileHeight - 3);
    g.save();
    g.beginPath();
    g.rect(x0, 0, x1 - x0 - 2, FileHeight);
    g.clip();
    g.fillStyle = '#1e2846';
    g.fillText(f.name, x0 + 3, FileHeight - 5);
    g.restore();
  }
  g.translate(0, FileHeight);
  // Blocks behind the wave, their verdict in the band below with their number where
  // it fits; never narrower than 3 pixels.
  for (const { block } of blocks) {
    const x0 = x(block.start), x1 = Math.max(x(block.end), x0 + 3);
    g.fillStyle = Colours[block.state] + '22';
    g.fillRect(x0, 0, x1 - x0, StripHeight);
    g.fillStyle = Colours[block.state] || '#555';
    g.fillRect(x0, StripHeight + 2, x1 - x0, MarkHeight - 4);
    const mark = MadeMark[block.made];
    const label = mark ? `${block.numberText} ${mark}` : block.numberText;
    if (x1 - x0 > g.measureText(label).width + 4) {
      g.fillStyle = '#ffffff';
      g.font = 'bold 11px sans-serif';
      g.fillText(label, x0 + 2, StripHeight + MarkHeight - 5);
      g.font = '11px sans-serif';
    } else if (mark && x1 - x0 > 8) {
      g.fillStyle = '#ffffff';
      g.font = 'bold 11px sans-serif';
      g.fillText(mark, x0 + 2, StripHeight + MarkHeight - 5);
      g.font = '11px sans-serif';
    }
    if (block.faultAt !== undefined) {
      g.fillStyle = '#000000';
      g.fillRect(x(block.faultAt), 0, 1, StripHeight);
    }
  }
  // The time axis under the marks.
  const axis = StripHeight + MarkHeight;
  g.fillStyle = '#969696';
  g.fillRect(0, axis, width, 1);
  g.fillStyle = '#464646';
  for (const t of ticks(0, seconds, width)) {
    g.fillRect(x(t.at), axis, 1, 4);
    g.fillText(t.label, x(t.at) + 2, axis + AxisHeight - 3);
  }
  // The wave: per pixel the lowest and highest of its slices.
  const slices = o.min.length;
  const mid = StripHeight / 2;
  // Scaled to the loudest slice, so that a quiet recording is seen as well.
  let peak = 1e-3;
  for (let i = 0; i < slices; ++i) peak = Math.max(peak, -o.min[i], o.max[i]);
  const scale = ((mid - 2) * 0.85) / peak;
  // Half transparent, so that the blocks' colours show through.
  g.fillStyle = 'rgba(29, 53, 87, 0.6)';
  for (let px = 0; px < width; ++px) {
    const a = Math.floor((px / width) * slices);
    const b = Math.max(a + 1, Math.floor(((px + 1) / width) * slices));
    let lo = 0, hi = 0;
    for (let i = a; i < b && i < slices; ++i) {
      if (o.min[i] < lo) lo = o.min[i];
      if (o.max[i] > hi) hi = o.max[i];
    }
    const y0 = mid - hi * scale, y1 = mid - lo * scale;
    g.fillRect(px, y0, 1, Math.max(1, y1 - y0));
  }
}

// "PROG.COM.tap Block 07" where the block went into a file, else "a.wav Block 07".
function Title(recording, { file, block }) {
  return `${file ? file.path : recording.path} Block ${block.numberText}`;
}

// Draws every recording of the report into container; onBlock(title, block) on a tap or
// click on a block, or on its entry in the list of blocks that are not good.
export function DrawRecordings(container, report, onBlock, words, ticks) {
  container.replaceChildren();
  redraws = [];
  Colours = {};
  MadeMark = {};
  for (const k of report.view.legend.states) Colours[k.key] = k.colour;
  for (const k of report.view.legend.made) MadeMark[k.key] = k.letter;
  const by = BlocksByRecording(report);
  report.recordings.forEach((recording, r) => {
    if (!recording.overview) return;
    const figure = document.createElement('figure');
    figure.className = 'strip';
    const caption = document.createElement('figcaption');
    const read = recording.blocksRead === 1 ? '1 Block gelesen' : `${recording.blocksRead} Blöcke gelesen`;
    caption.textContent = `${report.view.strips[r].caption}, ${read}`;
    figure.appendChild(caption);
    const tools = document.createElement('div');
    tools.className = 'row';
    const zoomOut = document.createElement('button');
    zoomOut.type = 'button';
    zoomOut.textContent = '−';
    zoomOut.setAttribute('aria-label', 'Verkleinern');
    const zoomIn = document.createElement('button');
    zoomIn.type = 'button';
    zoomIn.textContent = '+';
    zoomIn.setAttribute('aria-label', 'Vergrößern');
    tools.append(zoomOut, zoomIn);
    figure.appendChild(tools);
    const scroller = document.createElement('div');
    scroller.className = 'scroller';
    const canvas = document.createElement('canvas');
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', `Wellenbild von ${recording.path}`);
    scroller.appendChild(canvas);
    figure.appendChild(scroller);
    let zoom = 0;
    let selected = null;  // the block last shown: zooming keeps it in view
    const baseWidth = () => Math.max(240, scroller.clientWidth || container.clientWidth || 600);
    const fits = (z) => baseWidth() * ZoomSteps[z] * (window.devicePixelRatio || 1) <= MaxCanvasPixels;
    const draw = () => {
      const width = baseWidth() * ZoomSteps[zoom];
      DrawStrip(canvas, recording, by[r], report.view.strips[r].files, ticks, width);
      if (selected) {
        const middle = ((selected.start + selected.end) / 2 / Math.max(recording.seconds, 1e-3)) * width;
        scroller.scrollLeft = Math.max(0, middle - scroller.clientWidth / 2);
      }
    };
    zoomIn.addEventListener('click', () => {
      const next = Math.min(ZoomSteps.length - 1, zoom + 1);
      if (fits(next)) zoom = next;
      draw();
    });
    zoomOut.addEventListener('click', () => {
      zoom = Math.max(0, zoom - 1);
      draw();
    });
    // A block chosen from the list: the strip zooms in as far as it goes (or until the
    // block fills half of it) with the block in the middle.
    const show = (block) => {
      selected = block;
      const share = (block.end - block.start) / Math.max(recording.seconds, 1e-3);
      while (zoom + 1 < ZoomSteps.length && fits(zoom + 1) && share * ZoomSteps[zoom + 1] <= 0.5) ++zoom;
      draw();
    };
    canvas.addEventListener('click', (e) => {
      const rect = canvas.getBoundingClientRect();
      if (e.clientY - rect.top < FileHeight) return;
      const seconds = ((e.clientX - rect.left) / rect.width) * recording.seconds;
      const hit = by[r].find(({ block }) => seconds >= block.start && seconds <= block.end);
      if (hit) {
        selected = hit.block;
        onBlock(Title(recording, hit), hit.block);
      }
    });
    // The blocks that are not good (or were mended) as a list: reachable by keyboard.
    const notable = by[r].filter(({ block }) => block.state !== 'good' || block.made !== 'read');
    if (notable.length) {
      // Many of them (a badly damaged recording) fold away, so that the files stay near.
      const fold = document.createElement('details');
      fold.open = notable.length <= OpenBlockList;
      const summary = document.createElement('summary');
      summary.textContent = notable.length === 1 ? '1 auffälliger Block' : `${notable.length} auffällige Blöcke`;
      fold.appendChild(summary);
      const list = document.createElement('ul');
      list.className = 'blocks';
      for (const { file, block } of notable) {
        const item = document.createElement('li');
        const button = document.createElement('button');
        button.type = 'button';
        button.className = `block ${block.state}`;
        const made = block.made !== 'read' ? `, ${words.made[block.made]}` : '';
        const why = block.fault ? ` (${words.fault[block.fault]})` : '';
        const note = block.note ? `, ${block.note}` : '';
        button.textContent = `${Title(recording, { file, block })}: ${words.state[block.state]}${why}${made}${note}`;
        button.addEventListener('click', () => {
          show(block);
          onBlock(Title(recording, { file, block }), block);
        });
        item.appendChild(button);
        list.appendChild(item);
      }
      fold.appendChild(list);
      figure.appendChild(fold);
    }
    container.appendChild(figure);
    redraws.push(draw);
    draw();
  });
}

// The detail's bands under the wave: the bytes, then the waves (pixels).
const ByteBand = 16;
const WaveBand = 16;
// The waves are drawn once the narrowest of them is this wide (pixels).
const WaveMinPixels = 4;

// The samples around a block's fault (or its start), detail: {rate, from, centre,
// samples}; under them, once they have come, what the reader took each wave for (waves:
// the core's view of the block's waves, legend: the view's legend). Answers the seconds
// shown.
export function DrawDetail(canvas, detail, waves = null, legend = null) {
  // Drawn at the size it is shown at, in the screen's own pixels.
  const dpr = window.devicePixelRatio || 1;
  const width = Math.max(1, canvas.clientWidth || canvas.width), height = Math.max(1, canvas.clientHeight || canvas.height);
  canvas.width = Math.round(width * dpr);
  canvas.height = Math.round(height * dpr);
  const g = canvas.getContext('2d');
  g.scale(dpr, dpr);
  g.fillStyle = '#ffffff';
  g.fillRect(0, 0, width, height);
  canvas.dataset.label ??= canvas.getAttribute('aria-label');
  if (!detail) return null;
  const { rate, from, centre, samples } = detail;
  const n = Math.max(1, samples.length);
  const px = (sample) => ((sample - from) / n) * width;
  const pxOf = (seconds) => px(seconds * rate);
  const shown = { from: from / rate, to: (from + samples.length) / rate };
  const kinds = {};
  for (const k of (legend && legend.waves) || []) kinds[k.key] = k;
  const drawn = waves && waves.waves.length &&
    Math.min(...waves.waves.map((w) => pxOf(w.end) - pxOf(w.start))) >= WaveMinPixels;
  const waveHeight = drawn ? height - ByteBand - WaveBand : height;
  const mid = waveHeight / 2;
  g.strokeStyle = '#1d3557';
  g.beginPath();
  for (let i = 0; i < samples.length; ++i) {
    const x = (i / n) * width;
    const y = mid - samples[i] * (mid - 4);
    if (i === 0) g.moveTo(x, y);
    else g.lineTo(x, y);
  }
  g.stroke();
  if (drawn) {
    const bad = Colours.bad || '#d7322d';
    g.font = '11px sans-serif';
    g.textAlign = 'center';
    for (const b of waves.bytes) {
      const x0 = pxOf(b.start), x1 = pxOf(b.end);
      g.fillStyle = b.doubtful ? bad : '#5a6478';
      g.fillRect(x0 + 1, waveHeight + ByteBand - 3, Math.max(1, x1 - x0 - 2), 1);
      g.font = b.doubtful ? 'bold 11px sans-serif' : '11px sans-serif';
      g.fillStyle = b.doubtful ? bad : '#1e2846';
      g.fillText(b.text, (x0 + x1) / 2, waveHeight + ByteBand - 5);
    }
    g.font = '10px sans-serif';
    for (const w of waves.waves) {
      const x0 = pxOf(w.start), x1 = pxOf(w.end);
      const k = kinds[w.taken] || { colour: '#999999', letter: '' };
      const top = waveHeight + ByteBand;
      g.fillStyle = k.colour;
      g.fillRect(x0, top, Math.max(1, x1 - x0), WaveBand - 1);
      if (w.doubtful) {
        // Hatched in red: read, but in doubt.
        g.save();
        g.beginPath();
        g.rect(x0, top, x1 - x0, WaveBand - 1);
        g.clip();
        g.strokeStyle = bad;
        for (let x = x0 - WaveBand; x < x1; x += 4) {
          g.beginPath();
          g.moveTo(x, top + WaveBand);
          g.lineTo(x + WaveBand, top);
          g.stroke();
        }
        g.restore();
      }
      g.fillStyle = '#ffffff';
      g.fillRect(x0, top, 1, WaveBand - 1);
      if (x1 - x0 >= 8) {
        g.fillStyle = w.taken === 'unread' ? '#ffffff' : '#141928';
        g.fillText(k.letter, (x0 + x1) / 2, top + WaveBand - 4);
      }
    }
    g.textAlign = 'start';
    // In words for those who do not see the picture: the bytes shown.
    const bytes = waves.bytes.map((b) => (b.doubtful ? `${b.text} (${legend.doubtful})` : b.text));
    canvas.setAttribute('aria-label', `${canvas.dataset.label}; gelesene Bytes: ${bytes.join(' ')}`);
  } else {
    canvas.setAttribute('aria-label', canvas.dataset.label);
  }
  g.fillStyle = Colours.bad;
  g.fillRect(px(centre), 0, 2, waveHeight);
  return shown;
}

// The legend of the detail's waves into element: each kind's colour and letter, and
// the hatching of a doubtful one.
export function WaveLegend(element, legend) {
  element.replaceChildren();
  for (const k of legend.waves) {
    const item = document.createElement('span');
    const key = document.createElement('span');
    key.className = 'key';
    key.style.background = k.colour;
    key.textContent = k.letter;
    item.append(key, ` ${k.text}`);
    element.appendChild(item);
  }
  const doubt = document.createElement('span');
  const key = document.createElement('span');
  key.className = 'key doubtful';
  doubt.append(key, ` ${legend.doubtful}`);
  element.appendChild(doubt);
}
