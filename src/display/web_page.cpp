// The page of a capture's web export: one fixed text, which reads the show from show.js
// beside it. It draws the cells exactly as the window does (whole multiples of 640x400 device
// pixels where they fit) and takes the frame to show from the music's clock every animation
// frame, so that a pause, a seek or a slow start cannot part picture and sound.
// index.html?t=SECONDS&still shows only that moment's picture, 640x400 at the top-left corner,
// without sound: for thumbnails and for checking the page against the PNG frames.
#include "display/web_export.h"

namespace velq {

std::string_view webPageHtml()
{
    return R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>velq13</title>
<style>
html, body { margin: 0; height: 100%; background: #000; color: #c0c0c0; font: 15px/1.4 sans-serif; }
body { display: flex; flex-direction: column; }
header, footer { padding: 6px 12px; }
h1 { display: inline; font-size: 1em; margin: 0 0.6em 0 0; color: #fff; }
#stage { flex: 1; min-height: 0; display: flex; align-items: center; justify-content: center; background: #000; }
#picture { image-rendering: pixelated; display: block; }
footer { display: flex; align-items: center; gap: 10px; }
#bar { flex: 1; accent-color: #808080; }
button { white-space: nowrap; font: inherit; background: #202020; color: #fff; border: 1px solid #808080; border-radius: 3px; padding: 2px 10px; }
button:focus-visible, #bar:focus-visible { outline: 2px solid #ffff00; outline-offset: 2px; }
#time { font-variant-numeric: tabular-nums; white-space: nowrap; }
#status:empty { display: none; }
html.still, html.still body { background: #000; overflow: hidden; }
html.still header, html.still footer { display: none; }
html.still #stage { display: block; }
html.still #picture { position: absolute; left: 0; top: 0; width: 640px; height: 400px; }
</style>
</head>
<body>
<header>
<h1>velq13</h1><span id="about">A text-mode show: 80x50 coloured text cells with their music, drawn with the program's own font and palette.</span>
<span id="status" role="status"></span>
</header>
<main id="stage"><canvas id="picture" width="640" height="400" aria-label="The show's picture"></canvas></main>
<footer>
<button id="play" type="button">Play</button>
<input id="bar" type="range" min="0" max="1" step="0.02" value="0" aria-label="Time in the show">
<span id="time">0:00.0 / 0:00.0</span>
<button id="full" type="button">Full screen</button>
<span>Keys: space play/pause, &larr;/&rarr; 5 s back/forward, Home start, F full screen</span>
</footer>
<script>
"use strict";
var velqData = null;
function velqShow(data) { velqData = data; }
</script>
<script src="show.js"></script>
<script>
"use strict";
(function () {
  const width = 640, height = 400, columns = 80, rows = 50, cellCount = columns * rows;
  const query = new URLSearchParams(location.search);
  const still = query.has("still");
  const status = document.getElementById("status");
  const canvas = document.getElementById("picture");
  const stage = document.getElementById("stage");
  // What the page shows, for a reader and for the browser check.
  const page = window.velqPage = { ready: false, frame: -1, problem: "" };

  function fail(text) {
    page.problem = text;
    status.textContent = text;
  }
  if (still) document.documentElement.classList.add("still");
  if (!velqData) return fail("The show's data (show.js) did not load.");
  if (typeof DecompressionStream === "undefined") return fail("This browser cannot unpack the show (no DecompressionStream).");
  const show = velqData;
  const frameCount = show.frames, fps = show.fps, chunkFrames = show.chunkFrames;
  const length = frameCount / fps;

  function bytesOf(base64) {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(base64);
    const text = atob(base64), bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  // The picture: every cell an 8x8 glyph in its foreground colour over its background colour.
  const glyphs = bytesOf(show.glyphs);
  const palette = new Uint32Array(16);
  for (let i = 0; i < 16; ++i) {
    const rgb = parseInt(show.palette[i], 16);
    palette[i] = 0xff000000 | ((rgb & 0xff) << 16) | (rgb & 0xff00) | (rgb >>> 16); // RGBA bytes in memory
  }
  const context = canvas.getContext("2d", { alpha: false });
  const image = context.createImageData(width, height);
  const pixels = new Uint32Array(image.data.buffer);
  function draw(cells) {
    for (let row = 0; row < rows; ++row) {
      for (let column = 0; column < columns; ++column) {
        const cell = (row * columns + column) * 2;
        const glyph = cells[cell] * 8, attributes = cells[cell + 1];
        const fg = palette[attributes & 15], bg = palette[(attributes >> 4) & 15];
        let at = row * 8 * width + column * 8;
        for (let y = 0; y < 8; ++y, at += width) {
          const bits = glyphs[glyph + y];
          for (let x = 0; x < 8; ++x) pixels[at + x] = (bits << x) & 0x80 ? fg : bg;
        }
      }
    }
    context.putImageData(image, 0, 0);
  }

  // The cells come in chunks of chunkFrames frames, each deflated on its own: per frame a
  // bitmap of the cells that changed (the chunk's first frame against blank cells), then the
  // glyphs of all changed cells of the chunk, then their attributes.
  const chunks = new Map();
  function chunk(index) {
    let entry = chunks.get(index);
    if (!entry) {
      entry = { data: null };
      entry.loading = new Response(new Blob([bytesOf(show.chunks[index])]).stream()
        .pipeThrough(new DecompressionStream("deflate-raw"))).arrayBuffer()
        .then(buffer => { entry.data = readChunk(new Uint8Array(buffer), index); })
        .catch(error => fail("The show's cells could not be unpacked: " + error));
      chunks.set(index, entry);
      for (const key of chunks.keys())  // a few chunks kept, the newest
        if (chunks.size > 4 && key !== index) chunks.delete(key);
    }
    return entry;
  }
  function readChunk(bytes, index) {
    const count = Math.min(chunkFrames, frameCount - index * chunkFrames);
    const maskBytes = cellCount / 8, starts = new Uint32Array(count + 1);
    for (let f = 0; f < count; ++f) {
      let changed = 0;
      for (let i = f * maskBytes, end = i + maskBytes; i < end; ++i) {
        let v = bytes[i];
        v = v - ((v >> 1) & 0x55); v = (v & 0x33) + ((v >> 2) & 0x33);
        changed += (v + (v >> 4)) & 0x0f;
      }
      starts[f + 1] = starts[f] + changed;
    }
    const glyphStart = count * maskBytes, total = starts[count];
    if (bytes.length !== glyphStart + 2 * total) throw new Error("chunk " + index + " has the wrong size");
    return { bytes, starts, glyphStart, attributeStart: glyphStart + total };
  }
  function applyFrame(data, f, cells) {
    const { bytes, glyphStart, attributeStart } = data;
    let value = data.starts[f];
    const mask = f * (cellCount / 8);
    for (let b = 0; b < cellCount / 8; ++b) {
      const bits = bytes[mask + b];
      if (!bits) continue;
      for (let x = 0; x < 8; ++x) {
        if (bits & (0x80 >> x)) {
          const cell = (b * 8 + x) * 2;
          cells[cell] = bytes[glyphStart + value];
          cells[cell + 1] = bytes[attributeStart + value];
          ++value;
        }
      }
    }
  }

  // The cells of the frame shown, brought to another frame from the start of its chunk or
  // from where they are. False while the chunk is still being unpacked.
  const cells = new Uint8Array(cellCount * 2);
  let cellsFrame = -1;
  function showFrame(frame) {
    frame = Math.max(0, Math.min(frameCount - 1, frame));
    if (frame === page.frame) return true;
    const index = Math.floor(frame / chunkFrames), first = index * chunkFrames;
    const entry = chunk(index);
    if (!entry.data) return false;
    if (index + 1 < show.chunks.length && frame - first > chunkFrames / 2) chunk(index + 1);
    if (cellsFrame < first || cellsFrame > frame) {
      cells.fill(0);
      cellsFrame = first - 1;
    }
    for (let f = cellsFrame + 1; f <= frame; ++f) applyFrame(entry.data, f - first, cells);
    cellsFrame = frame;
    draw(cells);
    page.frame = frame;
    return true;
  }
  // The frame at a time: the last one that starts at or before it.
  const frameAt = seconds => Math.floor(seconds * fps + 1e-6);

  function clock(seconds) {
    const tenths = Math.floor(Math.max(0, seconds) * 10 + 1e-6);
    const minutes = Math.floor(tenths / 600), rest = tenths % 600;
    return minutes + ":" + String(Math.floor(rest / 10)).padStart(2, "0") + "." + (rest % 10);
  }
  document.title = (still ? "velq13 at " + clock(Number(query.get("t")) || 0) : "velq13, a text-mode show") + " (" + clock(length) + ")";

  if (still) {
    const wanted = frameAt(Number(query.get("t")) || 0);
    const tryShow = () => {
      if (showFrame(wanted)) page.ready = true;
      else if (!page.problem) chunk(Math.floor(wanted / chunkFrames)).loading.then(tryShow);
    };
    tryShow();
    return;
  }

  document.getElementById("about").textContent =
    "A text-mode show, " + clock(length) + " long: 80x50 coloured text cells with their music, drawn with the program's own font and palette.";
  // The whole multiple of 640x400 device pixels that fits the stage, else the largest 16:10
  // picture that does.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const room = Math.min(stage.clientWidth * ratio / width, stage.clientHeight * ratio / height);
    const scale = room >= 1 ? Math.floor(room) : room;
    canvas.style.width = (width * scale / ratio) + "px";
    canvas.style.height = (height * scale / ratio) + "px";
  }
  new ResizeObserver(fit).observe(stage);
  fit();

  // The picture follows the music: the frame shown is the one at the audio's time.
  const audio = new Audio();
  audio.preload = "auto";
  audio.src = show.audio;
  page.audio = audio;
  const playButton = document.getElementById("play"), bar = document.getElementById("bar");
  const timeText = document.getElementById("time");
  bar.max = length;
  audio.addEventListener("error", () => fail("The music could not be played; the picture runs on without it."));
  function toggle() {
    if (audio.paused) {
      if (audio.ended || audio.currentTime >= length) audio.currentTime = 0;
      audio.play().catch(error => fail("The music did not start: " + error.message));
    } else {
      audio.pause();
    }
  }
  function seek(seconds) { audio.currentTime = Math.max(0, Math.min(length, seconds)); }
  function fullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }
  playButton.addEventListener("click", toggle);
  document.getElementById("full").addEventListener("click", fullScreen);
  bar.addEventListener("input", () => seek(Number(bar.value)));
  document.addEventListener("keydown", event => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const keys = {
      " ": toggle, "k": toggle, "f": fullScreen, "F": fullScreen,
      "ArrowLeft": () => seek(audio.currentTime - 5), "ArrowRight": () => seek(audio.currentTime + 5),
      "Home": () => seek(0), "End": () => seek(length),
    };
    const action = keys[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  });
  // A focused button would take the space bar as a click as well.
  document.addEventListener("keyup", event => { if (event.key === " ") event.preventDefault(); });

  function tick() {
    const now = Math.min(audio.currentTime, length);
    showFrame(frameAt(now));
    if (document.activeElement !== bar) bar.value = now;
    timeText.textContent = clock(now) + " / " + clock(length);
    playButton.textContent = audio.paused ? "Play" : "Pause";
    requestAnimationFrame(tick);
  }
  chunk(0).loading.then(() => { page.ready = true; });
  requestAnimationFrame(tick);
  playButton.focus();
})();
</script>
</body>
</html>
)page";
}

} // namespace velq
