// SPDX-License-Identifier: MIT
// The core library (WebAssembly) for the page and its worker: one session of the
// bindings (web/bindings.cpp), whose answers are JSON texts; a failure is
// {error: German message}.
import BandlaufCore from './bandlauf-core.js';

// The core's WebAssembly compiled once for the page (a promise): the page's workers are
// handed it and need not fetch and compile it again each.
let compiled = null;
export function CompiledCore() {
  compiled ||= (async () => {
    const url = new URL('./bandlauf-core.wasm', import.meta.url);
    try {
      return await WebAssembly.compileStreaming(fetch(url));
    } catch {
      // A server that names the file's type otherwise
      return WebAssembly.compile(await (await fetch(url)).arrayBuffer());
    }
  })();
  return compiled;
}

export class TCore {
  constructor(module) {
    this.m = module;
    this.s = module._bl_new();
  }

  // module: the core compiled (CompiledCore, here or where it came from).
  static async Load(module = null) {
    const wasm = module || await CompiledCore();
    return new TCore(await BandlaufCore({
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
        return {};
      },
    }));
  }

  Answer(ptr) {
    return JSON.parse(this.m.UTF8ToString(ptr));
  }

  // Calls f with the text in the module's memory.
  WithText(text, f) {
    const n = this.m.lengthBytesUTF8(text) + 1;
    const p = this.m._malloc(n);
    this.m.stringToUTF8(text, p, n);
    try {
      return f(p);
    } finally {
      this.m._free(p);
    }
  }

  // Calls f with a copy of the bytes (a Uint8Array or Float32Array) in the module's memory.
  WithBytes(array, f) {
    const p = this.m._malloc(Math.max(1, array.byteLength));
    try {
      this.m.HEAPU8.set(new Uint8Array(array.buffer, array.byteOffset, array.byteLength), p);
      return f(p);
    } finally {
      this.m._free(p);
    }
  }

  // The bytes the last call left for a download or for playing (a copy).
  Out() {
    const p = this.m._bl_out_data(this.s);
    const n = this.m._bl_out_size(this.s);
    const bytes = this.m.HEAPU8.slice(p, p + n);
    this.m._bl_out_clear(this.s);
    return bytes;
  }

  Facts() { return this.Answer(this.m._bl_facts(this.s)); }
  CheckSize(size, name) { return this.WithText(name, (n) => this.Answer(this.m._bl_check_size(this.s, size, n))); }
  Open(name, bytes) {
    return this.WithText(name, (n) =>
      this.WithBytes(bytes, (p) => this.Answer(this.m._bl_open(this.s, n, p, bytes.length))));
  }
  // field: 0 Name.Typ, 1 AADR, 2 SADR
  Edit(field, text) { return this.WithText(text, (t) => this.Answer(this.m._bl_edit(this.s, field, t))); }
  // entry: 1 tape file, 2 data only, 3 BASIC, 4 WAV (the save dialog's list)
  // Answers {"question"} first where the file would not open again as the same program;
  // confirmed: the user said "Ja" to it.
  Save(entry, name, timing, volume, confirmed = false) {
    return this.WithText(name, (n) => this.Answer(this.m._bl_save(this.s, entry, n, timing, volume, confirmed ? 1 : 0)));
  }
  Signal(timing, volume) { return this.Answer(this.m._bl_signal(this.s, timing, volume)); }
  Ticks(start, seconds, width) { return this.Answer(this.m._bl_ticks(this.s, start, seconds, width)).ticks; }
  // The reading's progress: {text, read, total} (left < 0: not yet known).
  ReadProgress(read, total, left) { return this.Answer(this.m._bl_read_progress(this.s, read, total, left)); }
  Progress(played) { return this.Answer(this.m._bl_progress(this.s, played)).text; }

  RecordingBegin(name, rate, channels) {
    return this.WithText(name, (n) => this.Answer(this.m._bl_rec_begin(this.s, n, rate, channels)));
  }
  RecordingPush(channel, samples) {
    this.WithBytes(samples, (p) => this.m._bl_rec_push(this.s, channel, p, samples.length));
  }
  RecordingLevel(samples) {
    return this.WithBytes(samples, (p) => this.Answer(this.m._bl_rec_level(this.s, p, samples.length)));
  }
  // frames of the declared frames of the file were there (declared unset: a capture, or
  // all there).
  RecordingEnd(frames = 0, declared = -1) { return this.Answer(this.m._bl_rec_end(this.s, frames, declared)); }
  RecordingsClear() { this.m._bl_rec_clear(this.s); }
  // The recordings read to their end, as bytes for another reader (and gone from this one).
  RecordingsTake() { return this.Answer(this.m._bl_rec_take(this.s)); }
  // Reading in pieces (web/bindings.cpp tells how): the plan, a piece of one channel read
  // from samples whose first is the sample first (in Out: each path's bytes and the
  // overview's), the joining of one path of recording id's pieces and the choice among
  // its paths' copies.
  PiecePlan(rate, count, pieces) { return this.Answer(this.m._bl_piece_plan(this.s, rate, count, pieces)); }
  PieceRead(rate, count, pieces, piece, channel, samples, first) {
    return this.WithBytes(samples, (p) =>
      this.Answer(this.m._bl_piece_read(this.s, rate, count, pieces, piece, channel, p, first, samples.length)));
  }
  JoinBegin(id, name, rate, channels, count, pieces, path) {
    return this.WithText(name, (n) => this.Answer(this.m._bl_join_begin(this.s, id, n, rate, channels, count, pieces, path)));
  }
  JoinAdd(id, channel, piece, bytes) {
    return this.WithBytes(bytes, (p) => this.Answer(this.m._bl_join_add(this.s, id, channel, piece, p, bytes.length)));
  }
  JoinEnd(id, keep) { return this.Answer(this.m._bl_join_end(this.s, id, keep ? 1 : 0)); }
  ChoiceBegin(id, name, rate, channels, count, pieces) {
    return this.WithText(name, (n) => this.Answer(this.m._bl_choice_begin(this.s, id, n, rate, channels, count, pieces)));
  }
  ChoiceOverview(id, channel, piece, bytes) {
    return this.WithBytes(bytes, (p) => this.Answer(this.m._bl_choice_overview(this.s, id, channel, piece, p, bytes.length)));
  }
  ChoicePath(id, channel, path, bytes) {
    return this.WithBytes(bytes, (p) => this.Answer(this.m._bl_choice_path(this.s, id, channel, path, p, bytes.length)));
  }
  ChoiceEnd(id, keep, declared = -1) { return this.Answer(this.m._bl_choice_end(this.s, id, keep ? 1 : 0, declared)); }
  // The bytes in Out cut into parts of the given sizes (copies).
  OutParts(sizes) {
    const all = this.Out();
    let at = 0;
    return sizes.map((n) => all.slice(at, (at += n)));
  }
  // Samples written into the module's memory at address (for blSamples).
  SetSamples(address, samples) { this.m.HEAPF32.set(samples, address >> 2); }
  RecordingsPut(bytes) { return this.WithBytes(bytes, (p) => this.Answer(this.m._bl_rec_put(this.s, p, bytes.length))); }
  NotAudio(name) { return this.WithText(name, (n) => this.Answer(this.m._bl_not_audio(this.s, n))).text; }
  CaptureWav(rate, samples) {
    return this.WithBytes(samples, (p) => this.Answer(this.m._bl_capture_wav(this.s, rate, p, samples.length)));
  }
  // With overview, each recording's overview.min and .max as Float32Arrays over bytes
  // (handed over with the answer).
  Report(overview) {
    const report = this.Answer(this.m._bl_report(this.s, overview ? 1 : 0));
    if (!overview || report.error) return report;
    report.bytes = this.Out();
    let at = 0;
    for (const { overview: o } of report.recordings) {
      o.min = new Float32Array(report.bytes.buffer, at, o.slices);
      o.max = new Float32Array(report.bytes.buffer, (at += 4 * o.slices), o.slices);
      at += 4 * o.slices;
    }
    return report;
  }
  FoundBytes(index) { return this.Answer(this.m._bl_found_bytes(this.s, index)); }
  BlockWaves(recording, start, from, to) { return this.Answer(this.m._bl_block_waves(this.s, recording, start, from, to)); }
  // What the opened tape image or found file index holds; hex: the hex view.
  Content(hex) { return this.Answer(this.m._bl_content(this.s, hex ? 1 : 0)); }
  FoundContent(index, hex) { return this.Answer(this.m._bl_found_content(this.s, index, hex ? 1 : 0)); }
}
