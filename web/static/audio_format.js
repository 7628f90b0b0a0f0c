// SPDX-License-Identifier: MIT
// What an audio file's header says of its recording: the sample rate, the channels and,
// where the format tells it, the length. The page decodes a recording at its own rate
// (as the program's decoder does) and refuses one that is too long before decoding it.

// How much of a file's start and end is looked at: enough for every header and the tags
// before it that matter here (an ID3 tag with a large picture is skipped by its size).
const HeadBytes = 1 << 16;
const TailBytes = 1 << 16;

// MPEG audio (MP3, MP2): the sample rates by version (bits 19–20 of the frame header:
// 0 version 2.5, 2 version 2, 3 version 1) and rate index, the bit rates (kbit/s) of
// version 1 and of versions 2/2.5 by layer and index, the samples in one frame.
const MpegRates = { 0: [11025, 12000, 8000], 2: [22050, 24000, 16000], 3: [44100, 48000, 32000] };
const MpegBitRates = {
  v1: { 1: [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
        2: [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
        3: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320] },
  v2: { 1: [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
        2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
        3: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160] },
};
// Samples per frame by layer (1, 2, 3) for version 1; layer 3 of versions 2/2.5 has half.
const MpegFrameSamples = { 1: 384, 2: 1152, 3: 1152 };
// Opus always decodes at one of these rates; the header's input rate picks one.
const OpusRates = [8000, 12000, 16000, 24000, 48000];
const OpusDecodeRate = 48000;
// An MP3 length guessed from the bit rate counts as this many times shorter.
const GuessMargin = 2;

const Text = (b, at, n) => String.fromCharCode(...b.subarray(at, at + n));

// {rate, channels, seconds (null when unknown), atLeast (where the length is a guess: the
// length the file surely has), layout (for plain samples the page reads itself)} of a
// file, or null when the header is of no format known here (the browser may still decode
// it, at a rate of its choosing).
export async function AudioFormat(file) {
  const head = new Uint8Array(await file.slice(0, HeadBytes).arrayBuffer());
  const tail = async () => new Uint8Array(await file.slice(Math.max(0, file.size - TailBytes)).arrayBuffer());
  try {
    if (Text(head, 0, 4) === 'RIFF' || Text(head, 0, 4) === 'RF64') return Wav(head, file.size, Text(head, 0, 4) === 'RIFF');
    if (Text(head, 0, 4) === 'FORM') return Aiff(head);
    if (Text(head, 0, 4) === 'OggS') return Ogg(head, await tail());
    const start = Id3Length(head);
    if (start > 0 && start + 16 > head.length) {
      const after = new Uint8Array(await file.slice(start, start + HeadBytes).arrayBuffer());
      return ByMagic(after, 0, file.size - start);
    }
    return ByMagic(head, start, file.size - start);
  } catch (e) {
    if (e instanceof RangeError) return null; // a header cut short
    throw e;
  }
}

function ByMagic(b, at, size) {
  if (Text(b, at, 4) === 'fLaC') return FlacInfo(b, at + 4);
  return Mpeg(b, at, size);
}

// The length of an ID3v2 tag at the start (0 when there is none).
function Id3Length(b) {
  if (Text(b, 0, 3) !== 'ID3') return 0;
  const size = ((b[6] & 0x7f) << 21) | ((b[7] & 0x7f) << 14) | ((b[8] & 0x7f) << 7) | (b[9] & 0x7f);
  return 10 + size + (b[5] & 0x10 ? 10 : 0);
}

// WAV's format tags: integer PCM, IEEE float, and the extensible form whose sub-format
// (the first two bytes of its GUID) is one of these.
const WavPcm = 1, WavFloat = 3, WavExtensible = 0xfffe;

// riff: a RIFF file (not RF64), whose data size, where it is given and more than the
// file holds, is the length the program holds the data against (as declared).
function Wav(b, fileSize, riff) {
  const v = new DataView(b.buffer, b.byteOffset, b.byteLength);
  if (Text(b, 8, 4) !== 'WAVE') return null;
  let rate = 0, channels = 0, align = 0, bits = 0, tag = 0, dataSize = null, longSize = null, dataStart = 0;
  let declared = null;
  for (let at = 12; at + 8 <= b.length;) {
    const id = Text(b, at, 4);
    const size = v.getUint32(at + 4, true);
    if (id === 'ds64') longSize = v.getUint32(at + 8 + 8, true) + v.getUint32(at + 8 + 12, true) * 2 ** 32;
    if (id === 'fmt ') {
      tag = v.getUint16(at + 8, true);
      channels = v.getUint16(at + 10, true);
      rate = v.getUint32(at + 12, true);
      align = v.getUint16(at + 20, true);
      bits = v.getUint16(at + 22, true);
      if (tag === WavExtensible && size >= 26) tag = v.getUint16(at + 8 + 24, true);
    }
    if (id === 'data') {
      dataStart = at + 8;
      if (riff && align && size !== 0 && size !== 0xffffffff && size > fileSize - dataStart) declared = Math.floor(size / align);
      dataSize = size === 0xffffffff && longSize !== null ? longSize : size;
      // A size left open by a recorder that never finished: the rest of the file.
      dataSize = Math.min(dataSize || Infinity, fileSize - dataStart);
      break;
    }
    at += 8 + size + (size & 1);
  }
  if (!rate || !channels) return null;
  const frames = dataSize !== null && align ? Math.floor(dataSize / align) : null;
  const format = { rate, channels, seconds: frames !== null ? frames / rate : null };
  const width = align / channels;
  const pcm = tag === WavPcm && bits >= 8 && bits <= 32 && width === Math.ceil(bits / 8);
  const float = tag === WavFloat && bits === 32 && width === 4;
  if (frames !== null && (pcm || float))
    format.layout = { dataStart, frames, width, float, little: true, unsigned8: true, declared };
  return format;
}

// An IEEE 754 80-bit number, big-endian (AIFF's sample rate).
function Extended(v, at) {
  const exponent = v.getUint16(at) & 0x7fff;
  const mantissa = v.getUint32(at + 2) * 2 ** 32 + v.getUint32(at + 6);
  return mantissa * 2 ** (exponent - 16383 - 63);
}

// AIFC's compressions the page reads itself: none (big-endian), 'sowt' (little-endian),
// 32-bit float.
const AiffPcm = ['NONE', 'sowt', 'fl32', 'FL32'];

function Aiff(b) {
  const v = new DataView(b.buffer, b.byteOffset, b.byteLength);
  if (!['AIFF', 'AIFC'].includes(Text(b, 8, 4))) return null;
  let format = null, compression = 'NONE', bits = 0, dataStart = -1;
  for (let at = 12; at + 8 <= b.length;) {
    const size = v.getUint32(at + 4);
    const id = Text(b, at, 4);
    if (id === 'COMM') {
      const channels = v.getInt16(at + 8), frames = v.getUint32(at + 10);
      bits = v.getInt16(at + 14);
      const rate = Math.round(Extended(v, at + 16));
      if (Text(b, 8, 4) === 'AIFC') compression = Text(b, at + 26, 4);
      format = { rate, channels, seconds: frames / rate, frames };
    }
    if (id === 'SSND') {
      dataStart = at + 16 + v.getUint32(at + 8);
      break;
    }
    at += 8 + size + (size & 1);
  }
  if (!format) return null;
  const float = compression.toLowerCase() === 'fl32';
  if (dataStart >= 0 && AiffPcm.includes(compression) && (float ? bits === 32 : bits >= 1 && bits <= 32))
    format.layout = { dataStart, frames: format.frames, width: float ? 4 : Math.ceil(bits / 8), float,
                      little: compression === 'sowt', unsigned8: false };
  return format;
}

// The samples of a recording, read a stretch at a time: Read(from, to) answers one
// Float32Array per channel (-1..1) for the frames from..to.

// A file of plain samples (WAV, AIFF) read straight from the file, a stretch at a time:
// the page never holds the whole recording.
export function FileSamples(file, format) {
  const { dataStart, frames, width, float, little, unsigned8 } = format.layout;
  const channels = format.channels, frame = width * channels;
  // Integers as libsndfile scales them: divided by 2 to the power of their bits less one.
  const scale = 2 ** (8 * width - 1);
  const length = Math.min(frames, Math.floor((file.size - dataStart) / frame));
  const Slice = (from, to) => file.slice(dataStart + from * frame, dataStart + Math.max(from, to) * frame);
  // The frames of bytes (n of them) as one Float32Array per channel.
  const Samples = (bytes, n) => {
    const v = new DataView(bytes.buffer);
    const out = Array.from({ length: channels }, () => new Float32Array(n));
    // The common case, 16-bit little-endian, through a typed view: several times faster.
    if (!float && width === 2 && little) {
      const all = new Int16Array(bytes.buffer, 0, n * channels);
      for (let c = 0; c < channels; ++c) {
        const o = out[c];
        for (let i = 0, at = c; i < n; ++i, at += channels) o[i] = all[at] / scale;
      }
      return out;
    }
    for (let i = 0, at = 0; i < n; ++i)
      for (let c = 0; c < channels; ++c, at += width) {
        let x;
        if (float) x = v.getFloat32(at, little);
        else if (width === 1 && unsigned8) x = (bytes[at] - 128) / 128;
        else if (width === 2) x = v.getInt16(at, little) / scale;
        else if (width === 4) x = v.getInt32(at, little) / scale;
        else {
          x = 0;
          for (let k = 0; k < width; ++k) x = x * 256 + bytes[little ? at + width - 1 - k : at + k];
          if (x >= scale) x -= 2 * scale;
          x /= scale;
        }
        out[c][i] = x;
      }
    return out;
  };
  return {
    rate: format.rate, channels, length, duration: length / format.rate,
    // The frames the header gives, where the data end before them.
    declared: format.layout.declared > length ? format.layout.declared : undefined,
    // What a worker needs to read the same samples from the file itself.
    file, format,
    async Read(from, to) {
      to = Math.min(to, length);
      return Samples(new Uint8Array(await Slice(from, to).arrayBuffer()), Math.max(0, to - from));
    },
    // At once, in a worker (FileReaderSync).
    ReadSync(from, to) {
      to = Math.min(to, length);
      return Samples(new Uint8Array(new FileReaderSync().readAsArrayBuffer(Slice(from, to))), Math.max(0, to - from));
    },
  };
}

// Samples held in memory (a decoded AudioBuffer's channels, a capture).
export function HeldSamples(rate, channels) {
  const length = channels[0].length;
  return {
    rate, channels: channels.length, length, duration: length / rate,
    async Read(from, to) {
      return channels.map((samples) => samples.slice(from, Math.min(to, length)));
    },
  };
}

// FLAC's STREAMINFO, which is always the first metadata block (at: its block header).
function FlacInfo(b, at) {
  const s = at + 4;
  const rate = (b[s + 10] << 12) | (b[s + 11] << 4) | (b[s + 12] >> 4);
  const channels = ((b[s + 12] >> 1) & 7) + 1;
  const samples = (b[s + 13] & 0x0f) * 2 ** 32 + new DataView(b.buffer, b.byteOffset).getUint32(s + 14);
  if (!rate) return null;
  return { rate, channels, seconds: samples ? samples / rate : null };
}

// Ogg (Vorbis, Opus, FLAC): the first packet names the rate; the last page's granule
// position counts the samples.
function Ogg(b, tail) {
  const segments = b[26];
  const p = 27 + segments;
  const v = new DataView(b.buffer, b.byteOffset, b.byteLength);
  let rate, channels, granuleRate, skip = 0;
  if (Text(b, p, 7) === '\x01vorbis') {
    channels = b[p + 11];
    rate = granuleRate = v.getUint32(p + 12, true);
  } else if (Text(b, p, 8) === 'OpusHead') {
    channels = b[p + 9];
    skip = v.getUint16(p + 10, true);
    const input = v.getUint32(p + 12, true);
    rate = OpusRates.includes(input) ? input : OpusDecodeRate;
    granuleRate = OpusDecodeRate;
  } else if (Text(b, p, 5) === '\x7fFLAC' && Text(b, p + 9, 4) === 'fLaC') {
    ({ rate, channels } = FlacInfo(b, p + 13) || {});
    granuleRate = rate;
  }
  if (!rate) return null;
  let seconds = null;
  for (let at = tail.length - 27; at >= 0; --at) {
    if (Text(tail, at, 4) !== 'OggS') continue;
    const t = new DataView(tail.buffer, tail.byteOffset, tail.byteLength);
    const granule = t.getUint32(at + 6, true) + t.getUint32(at + 10, true) * 2 ** 32;
    seconds = Math.max(0, granule - skip) / granuleRate;
    break;
  }
  return { rate, channels, seconds };
}

// An MPEG audio frame header at at: its fields, or null when there is none.
function MpegHeader(b, at) {
  if (at + 4 > b.length || b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0) return null;
  const version = (b[at + 1] >> 3) & 3, layer = 4 - ((b[at + 1] >> 1) & 3);
  const bitIndex = b[at + 2] >> 4, rateIndex = (b[at + 2] >> 2) & 3, padding = (b[at + 2] >> 1) & 1;
  if (version === 1 || layer === 4 || bitIndex === 0 || bitIndex === 15 || rateIndex === 3) return null;
  const rate = MpegRates[version][rateIndex];
  const kbits = MpegBitRates[version === 3 ? 'v1' : 'v2'][layer][bitIndex];
  const samples = layer === 3 && version !== 3 ? 576 : MpegFrameSamples[layer];
  const length = layer === 1 ? (Math.floor((12000 * kbits) / rate) + padding) * 4
    : Math.floor((samples / 8) * kbits * 1000 / rate) + padding;
  return { version, layer, rate, kbits, samples, length, channels: (b[at + 3] >> 6) === 3 ? 1 : 2 };
}

// MP3 and MP2: the first frame whose successor follows where its length says; the
// length from a Xing/Info frame count, else from the bit rate.
function Mpeg(b, start, size) {
  for (let at = start; at + 4 <= b.length; ++at) {
    const h = MpegHeader(b, at);
    if (!h) continue;
    const next = MpegHeader(b, at + h.length);
    if (!next || next.rate !== h.rate) continue;
    let seconds = (size - (at - start)) * 8 / (h.kbits * 1000);
    // Without a frame count the length is a guess from the first frame's bit rate, which
    // a file of varying rate may not keep.
    let atLeast = seconds / GuessMargin;
    // The Xing/Info tag lies after the side information of the first frame.
    for (const off of [13, 21, 36]) {
      const tag = Text(b, at + off, 4);
      if ((tag === 'Xing' || tag === 'Info') && b[at + off + 7] & 1) {
        const frames = new DataView(b.buffer, b.byteOffset).getUint32(at + off + 8);
        seconds = atLeast = (frames * h.samples) / h.rate;
      }
    }
    return { rate: h.rate, channels: h.channels, seconds, atLeast };
  }
  return null;
}
