// SPDX-License-Identifier: MIT
// Reading in the background: recordings (samples handed over by the page, which alone can
// decode audio files) and the live recording go through the core's block reader here, so
// that the page never stalls. The page's main reader holds what was read and reports on
// it; the workers of its pool each read one recording at a time and hand it over
// ('take', 'put'). Every message is answered with {id, ...answer}.
import { TCore } from './core.js';

const core = TCore.Load();

// Samples go to the reader in pieces, so that a report can be asked for in between.
const PushSamples = 1 << 16;

async function Handle(msg) {
  const c = await core;
  switch (msg.kind) {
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
      return c.RecordingEnd();
    case 'take': {
      const answer = c.RecordingsTake();
      if (!answer.error) answer.bytes = c.Out();
      return answer;
    }
    case 'put':
      return c.RecordingsPut(msg.bytes);
    case 'clear':
      c.RecordingsClear();
      return {};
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
  let answer;
  try {
    answer = await Handle(msg);
  } catch (e) {
    answer = { error: 'Interner Fehler: ' + (e && e.message ? e.message : String(e)) };
  }
  // The bytes of a file or a recording go over without a copy.
  self.postMessage({ id: msg.id, ...answer }, answer.bytes instanceof Uint8Array ? [answer.bytes.buffer] : []);
};
