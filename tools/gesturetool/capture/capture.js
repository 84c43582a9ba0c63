// The capture page: a writer's name, then the prompted characters one at a time on a canvas.
// Points are kept in css pixels from the canvas's top left corner (y down) with the time in
// milliseconds since the sample's first point; each finished sample goes to the server at once.
// Text from the server or the writer is only ever set as text (textContent), never as markup.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const pad = $('pad');
  const ink = pad.getContext('2d');
  const state = {
    prompts: [], // the characters, in the order asked
    writer: '',
    kept: new Set(), // places of the prompts kept in the session
    place: 0, // the prompt being written
    strokes: [], // of the sample being written: lists of [x, y, t]
    live: null, // the stroke under the pen
    pointerId: null,
    pointer: 'mouse',
    t0: null,
    busy: false,
  };

  const round = (v, digits) => Math.round(v * digits) / digits;

  function say(text, isError, where) {
    const el = where || $('status');
    el.textContent = text;
    el.classList.toggle('error', !!isError);
  }

  async function call(path, body) {
    const res = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    let answer = null;
    try {
      answer = await res.json();
    } catch (e) {
      answer = null;
    }
    if (!res.ok) throw new Error(answer && answer.error ? answer.error : 'the server answered ' + res.status);
    return answer;
  }

  function resize() {
    const r = pad.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    pad.width = Math.max(1, Math.round(r.width * ratio));
    pad.height = Math.max(1, Math.round(r.height * ratio));
    draw();
  }

  function draw() {
    const ratio = pad.width / Math.max(1, pad.getBoundingClientRect().width);
    ink.setTransform(ratio, 0, 0, ratio, 0, 0);
    ink.clearRect(0, 0, pad.width, pad.height);
    const h = pad.height / ratio;
    ink.strokeStyle = '#d8e2ee';
    ink.lineWidth = 1;
    ink.beginPath();
    ink.moveTo(0, h * 0.75);
    ink.lineTo(pad.width / ratio, h * 0.75);
    ink.stroke();
    ink.strokeStyle = '#111';
    ink.lineWidth = 3;
    ink.lineCap = 'round';
    ink.lineJoin = 'round';
    for (const s of state.strokes) {
      ink.beginPath();
      ink.moveTo(s[0][0], s[0][1]);
      for (const p of s) ink.lineTo(p[0], p[1]);
      if (s.length === 1) ink.lineTo(s[0][0] + 0.1, s[0][1]);
      ink.stroke();
    }
  }

  function show() {
    const total = state.prompts.length;
    $('progress').textContent = state.kept.size + ' of ' + total;
    const done = state.place >= total;
    $('prompt').textContent = done ? '\u2713' : state.prompts[state.place];
    $('place').textContent = done
      ? ''
      : '(' + (state.place + 1) + ' of ' + total + (state.kept.has(state.place) ? ', kept: writing it again replaces it)' : ')');
    for (const id of ['undo', 'clear', 'next', 'skip']) $(id).disabled = state.busy || done;
    $('back').disabled = state.busy || state.place === 0;
    draw();
  }

  function startOver() {
    state.strokes = [];
    state.live = null;
    state.t0 = null;
  }

  // The next prompt after `from` that is not kept yet, wrapping round; the end when all are kept.
  function nextOpen(from) {
    const n = state.prompts.length;
    for (let k = 1; k <= n; ++k) {
      const i = (from + k) % n;
      if (!state.kept.has(i)) return i;
    }
    return n;
  }

  function point(e) {
    const r = pad.getBoundingClientRect();
    if (state.t0 === null) state.t0 = e.timeStamp;
    return [round(e.clientX - r.left, 100), round(e.clientY - r.top, 100), round(Math.max(0, e.timeStamp - state.t0), 10)];
  }

  pad.addEventListener('pointerdown', (e) => {
    if (state.busy || state.place >= state.prompts.length || state.live) return;
    e.preventDefault();
    pad.setPointerCapture(e.pointerId);
    state.pointerId = e.pointerId;
    if (state.strokes.length === 0) state.pointer = e.pointerType || 'mouse';
    state.live = [point(e)];
    state.strokes.push(state.live);
    draw();
  });
  pad.addEventListener('pointermove', (e) => {
    if (!state.live || e.pointerId !== state.pointerId) return;
    e.preventDefault();
    const events = e.getCoalescedEvents ? e.getCoalescedEvents() : [];
    for (const c of events.length ? events : [e]) state.live.push(point(c));
    draw();
  });
  const lift = (e) => {
    if (!state.live || e.pointerId !== state.pointerId) return;
    state.live = null;
    state.pointerId = null;
  };
  pad.addEventListener('pointerup', lift);
  pad.addEventListener('pointercancel', lift);
  pad.addEventListener('lostpointercapture', lift);

  $('undo').addEventListener('click', () => {
    state.strokes.pop();
    state.live = null;
    if (state.strokes.length === 0) state.t0 = null;
    say('');
    draw();
  });
  $('clear').addEventListener('click', () => {
    startOver();
    say('');
    draw();
  });
  $('skip').addEventListener('click', () => {
    startOver();
    state.place = Math.min(state.place + 1, state.prompts.length);
    say('');
    show();
  });
  $('back').addEventListener('click', () => {
    startOver();
    state.place = Math.max(0, state.place - 1);
    say('');
    show();
  });
  $('next').addEventListener('click', async () => {
    if (state.strokes.length === 0) {
      say('Write the character first, or skip it.', true);
      return;
    }
    const r = pad.getBoundingClientRect();
    const sample = {
      writer: state.writer,
      prompt: state.place,
      label: state.prompts[state.place],
      width: round(r.width, 100),
      height: round(r.height, 100),
      ratio: window.devicePixelRatio || 1,
      pointer: ['mouse', 'pen', 'touch'].includes(state.pointer) ? state.pointer : 'mouse',
      strokes: state.strokes,
    };
    state.busy = true;
    show();
    try {
      const answer = await call('api/sample', sample);
      state.kept = new Set(answer.kept);
      const was = state.place;
      startOver();
      state.place = nextOpen(was);
      say(state.place >= state.prompts.length ? 'All ' + state.prompts.length + ' kept. Thank you!' : 'Kept.');
    } catch (err) {
      say('Not kept: ' + err.message + '. Press Next to try again.', true);
    }
    state.busy = false;
    show();
  });

  $('who').addEventListener('submit', async (e) => {
    e.preventDefault();
    const writer = $('writer').value.trim();
    const note = $('start-status');
    if (!writer) {
      say('Please give your name.', true, note);
      return;
    }
    if (state.prompts.length === 0) {
      say('The server cannot be reached: reload the page.', true, note);
      return;
    }
    $('begin').disabled = true;
    try {
      const answer = await call('api/session', { writer });
      state.writer = answer.writer;
      state.kept = new Set(answer.kept);
      state.place = answer.next >= state.prompts.length ? nextOpen(-1) : answer.next;
      startOver();
      $('who-shown').textContent = state.writer;
      $('check').href = 'check?writer=' + encodeURIComponent(state.writer);
      $('start').hidden = true;
      $('write').hidden = false;
      say(state.kept.size ? 'Welcome back: ' + state.kept.size + ' kept so far.' : '');
      say('', false, note);
      resize();
      show();
    } catch (err) {
      say(err.message, true, note);
    }
    $('begin').disabled = false;
  });

  $('leave').addEventListener('click', () => {
    startOver();
    state.writer = '';
    $('write').hidden = true;
    $('start').hidden = false;
    $('writer').value = '';
    $('writer').focus();
  });

  window.addEventListener('resize', resize);

  fetch('api/config')
    .then((res) => res.json())
    .then((config) => {
      state.prompts = config.prompts;
    })
    .catch(() => say('The server cannot be reached.', true, $('start-status')));
})();
