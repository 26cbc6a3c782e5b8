// Vrel's offline render outside the audio thread, for browsers whose audio
// thread flushes subnormal numbers to zero: the same engine module, fed in
// blocks of 128 frames as the AudioWorklet feeds it. Receives
// {wasm, values, left, right (or null for one channel)}, posts {progress}
// and finally {left, right}.
onmessage = ({ data }) => {
  const { wasm, values, left } = data;
  const right = data.right ?? left;
  const channels = data.right ? 2 : 1;
  const engine = new WebAssembly.Instance(new WebAssembly.Module(wasm), {}).exports;
  if (engine._initialize) engine._initialize();
  engine.vrel_reset();
  values.forEach((v, i) => { if (v >= 0) engine.vrel_set_parameter(i, v); });
  const quantum = 128;
  const memory = engine.memory.buffer;
  const buffer = (b) => new Float32Array(memory, engine.vrel_buffer(b), quantum);
  const [inL, inR, outL, outR] = [0, 1, 2, 3].map(buffer);
  const resultL = new Float32Array(left.length), resultR = new Float32Array(left.length);
  const step = Math.max(quantum, Math.ceil(left.length / 50 / quantum) * quantum);
  for (let start = 0; start < left.length; start += quantum) {
    const n = Math.min(quantum, left.length - start);
    inL.set(left.subarray(start, start + n));
    if (channels === 2) inR.set(right.subarray(start, start + n));
    engine.vrel_process(n, channels);
    resultL.set(outL.subarray(0, n), start);
    resultR.set(outR.subarray(0, n), start);
    if ((start + quantum) % step === 0) postMessage({ progress: (start + n) / left.length });
  }
  postMessage({ left: resultL, right: resultR }, [resultL.buffer, resultR.buffer]);
};
