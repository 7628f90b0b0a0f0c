// SPDX-License-Identifier: MIT
// Reading in the background: recordings (samples handed over by the page, which alone can
// decode audio files) and the live recording go through the core's block reader here, so
// that the page never stalls. The page's main reader holds what was read and reports on
// it; the workers of its pool each read one recording at a time and hand it over
// ('take', 'put'), or a piece of a long recording file, which they read from the file
// themselves and hand over for the main reader to join ('piece', 'join-*'). Every message
// is answered with {id, ...answer}.
import { TCore } from './core.js';
import { FileSamples } from './audio_format.js';

// The core, from the module the page compiled ('init', the first message); loaded here
// where it sent none.
let Init;
const core = new Promise((resolve) => { Init = resolve; });

// The files of the recordings joined here, by their number: where a piece's finder must
// read on (in digital silence, all the way), the joining takes the samples from the file
// at once, ReadAhead frames at a time (every channel's), and hands them out a slice at a
// time.
const ReadAhead = 1 << 20;
const joinSources = new Map();
// Answers 1 once the samples are written, 0 where they could not be read, and
// SamplesNotHere where the page holds them (the browser decoded the file).
const SamplesNotHere = 2;
self.blSamples = (id, channel, from, to, address) => {
  const held = joinSources.get(id);
  if (!held) return 0;
  if (!held.source) return SamplesNotHere;
  if (from < held.from || to > held.to) {
    held.from = from;
    held.to = Math.min(held.source.length, Math.max(to, from + ReadAhead));
    try {
      held.channels = held.source.ReadSync(held.from, held.to);
    } catch {
      held.to = held.from; // the file changed or went away: the core says so
      return 0;
    }
  }
  const samples = held.channels[channel].subarray(from - held.from, to - held.from);
  if (samples.length !== to - from) return 0;
  loaded.SetSamples(address, samples);
  return 1;
};
// The core, once loaded (blSamples is called from within it).
let loaded = null;
core.then((c) => { loaded = c; });

// Samples go to the reader in pieces, so that a report can be asked for in between.
const PushSamples = 1 << 16;

async function Handle(msg) {
  const c = await core;
  switch (msg.kind) {
    case 'init':
      return {};
    case 'begin':
      return c.RecordingBegin(msg.name, msg.rate, msg.channels);
    case 'samples': {
      // msg.channels: one Float32Array per channel
      msg.channels.forEach((samples, channel) => {
        for (let at = 0; at < samples.length; at += PushSamples)
          c.RecordingPush(channel, samples.subarray(at, Math.min(samples.length, at + PushSamples)));
      });
      return msg.level ? { level: c.RecordingLevel(msg.channels[0]) } : {};
    }
    case 'end':
      return c.RecordingEnd(msg.frames, msg.declared);
    case 'take': {
      const answer = c.RecordingsTake();
      if (!answer.error) answer.bytes = c.Out();
      return answer;
    }
    case 'put':
      return c.RecordingsPut(msg.bytes);
    case 'piece': {
      // msg: the file (name) and its format, the plan's rate, count and pieces, the piece
      // and the samples its finder reads (start..end), or those samples themselves (a
      // recording the browser decoded: one Float32Array per channel). Answers parts: per
      // channel each path's bytes, then the overview's.
      let samples = msg.samples;
      try {
        samples ||= await FileSamples(msg.file, msg.format).Read(msg.start, msg.end);
      } catch {
        // The file changed or went away since it was chosen.
        return { error: `Die Aufnahme "${msg.name}" ließ sich ab ${c.ReadProgress(msg.start / msg.rate, 0, -1).read} nicht mehr lesen` };
      }
      const parts = [];
      for (let channel = 0; channel < samples.length; ++channel) {
        const read = c.PieceRead(msg.rate, msg.count, msg.pieces, msg.piece, channel, samples[channel], msg.start);
        if (read.error) return read;
        parts.push(...c.OutParts(read.sizes));
      }
      return { parts };
    }
    case 'join-begin': {
      const begun = c.JoinBegin(msg.join, msg.name, msg.rate, msg.channels, msg.count, msg.pieces, msg.path);
      if (!begun.error) joinSources.set(msg.join, { source: msg.file ? FileSamples(msg.file, msg.format) : null, from: 0, to: 0 });
      return begun;
    }
    case 'join-add': {
      const answer = c.JoinAdd(msg.join, msg.channel, msg.piece, msg.bytes);
      // Once a piece could not take over, what the path makes is not kept.
      if (!answer.error && !answer.readOn) answer.bytes = c.Out();
      return answer;
    }
    case 'join-end': {
      joinSources.delete(msg.join);
      const answer = c.JoinEnd(msg.join, msg.keep);
      return answer.error ? answer : { parts: c.OutParts(answer.sizes) };
    }
    case 'choice-begin':
      return c.ChoiceBegin(msg.join, msg.name, msg.rate, msg.channels, msg.count, msg.pieces);
    case 'choice-overview':
      return c.ChoiceOverview(msg.join, msg.channel, msg.piece, msg.bytes);
    case 'choice-path':
      return c.ChoicePath(msg.join, msg.channel, msg.path, msg.bytes);
    case 'choice-end':
      return c.ChoiceEnd(msg.join, msg.keep, msg.declared);
    case 'report':
      return c.Report(msg.overview);
    case 'file': {
      const answer = c.FoundBytes(msg.index);
      if (!answer.error) answer.bytes = c.Out();
      return answer;
    }
    case 'waves':
      return c.BlockWaves(msg.recording, msg.start, msg.from, msg.to);
    case 'content':
      return c.FoundContent(msg.index, msg.hex);
    default:
      return { error: 'Unbekannte Anfrage' };
  }
}

self.onmessage = async (event) => {
  const msg = event.data;
  if (msg.kind === 'init') Init(TCore.Load(msg.module));
  let answer;
  try {
    answer = await Handle(msg);
  } catch (e) {
    answer = { error: 'Interner Fehler: ' + (e && e.message ? e.message : String(e)) };
  }
  // The bytes of a file, a recording or the pieces read go over without a copy.
  const transfer = answer.bytes instanceof Uint8Array ? [answer.bytes.buffer] : (answer.parts || []).map((p) => p.buffer);
  self.postMessage({ id: msg.id, ...answer }, transfer);
};
