// SPDX-License-Identifier: MIT
// The capture on the audio thread: the input's first channel in chunks of a fixed length,
// posted to the page as they fill.
class TCapture extends AudioWorkletProcessor {
  constructor(options) {
    super();
    // The length kept apart: a chunk handed over (transferred) has length 0 afterwards.
    this.size = options.processorOptions.chunk;
    this.chunk = new Float32Array(this.size);
    this.at = 0;
  }

  process(inputs) {
    const input = inputs[0] && inputs[0][0];
    if (!input) return true;
    let from = 0;
    while (from < input.length) {
      const n = Math.min(input.length - from, this.size - this.at);
      this.chunk.set(input.subarray(from, from + n), this.at);
      this.at += n;
      from += n;
      if (this.at === this.size) {
        this.port.postMessage(this.chunk, [this.chunk.buffer]);
        this.chunk = new Float32Array(this.size);
        this.at = 0;
      }
    }
    return true;
  }
}

registerProcessor('bandlauf-capture', TCapture);
