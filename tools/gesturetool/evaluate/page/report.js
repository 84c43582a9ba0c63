// The script of report.html: it draws the test samples embedded in #page-data when a reader asks
// for them (a clicked or Entered cell of a confusion matrix, the contact sheets, two programs
// compared), so that the page stays light however many samples it holds. Every text from the
// data goes in as text (textContent), never as markup.
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('page-data').textContent);
  var SVG = 'http://www.w3.org/2000/svg';
  var COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf', '#8c564b', '#e377c2'];
  var FIRST = 120; // samples a view draws at once; a button draws the rest
  var GRID = 200; // the box the embedded points are scaled to

  function chr(code) {
    var c = data.chars[code];
    return c === undefined ? '#' + code : c;
  }
  function base(path) {
    var k = path.lastIndexOf('/');
    return k < 0 ? path : path.slice(k + 1);
  }
  function el(name, cls, text) {
    var e = document.createElement(name);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function svgEl(name, attrs) {
    var e = document.createElementNS(SVG, name);
    for (var k in attrs) e.setAttribute(k, attrs[k]);
    return e;
  }

  // A sample's strokes, each in its colour, a dot at its start and its number beside it.
  function drawing(strokes) {
    var pad = 24;
    var svg = svgEl('svg', { viewBox: -pad + ' ' + -pad + ' ' + (GRID + 2 * pad) + ' ' + (GRID + 2 * pad),
                             width: 100, height: 100, 'aria-hidden': 'true' });
    var mx = 0, my = 0;
    strokes.forEach(function (s) {
      for (var i = 0; i < s.length; i += 2) mx = Math.max(mx, s[i]), my = Math.max(my, s[i + 1]);
    });
    var dx = (GRID - mx) / 2, dy = (GRID - my) / 2;
    var g = svgEl('g', { transform: 'translate(' + dx + ',' + dy + ')' });
    strokes.forEach(function (s, k) {
      if (!s.length) return;
      var colour = COLOURS[k % COLOURS.length];
      var pts = [];
      for (var i = 0; i < s.length; i += 2) pts.push(s[i] + ',' + s[i + 1]);
      if (pts.length > 1)
        g.appendChild(svgEl('polyline', { points: pts.join(' '), fill: 'none', stroke: colour, 'stroke-width': 6,
                                          'stroke-linecap': 'round', 'stroke-linejoin': 'round' }));
      g.appendChild(svgEl('circle', { cx: s[0], cy: s[1], r: 9, fill: colour }));
      // The number beside the dot, kept inside the drawing.
      var nx = Math.min(Math.max(s[0] + 10, -pad - dx + 2), GRID + pad - dx - 18);
      var ny = Math.min(Math.max(s[1] - 8, -pad - dy + 26), GRID + pad - dy - 2);
      var n = svgEl('text', { x: nx, y: ny, fill: colour, 'font-size': 30, 'font-family': 'sans-serif' });
      n.textContent = String(k + 1);
      g.appendChild(n);
    });
    svg.appendChild(g);
    return svg;
  }

  // The figure of sample i: its drawing, `head` if any, its file (the whole path on hover), column
  // and writer.
  function figure(i, head) {
    var s = data.samples[i];
    var f = el('figure', 'sample');
    f.dataset.file = data.files[s[0]];
    f.dataset.column = s[2];
    f.dataset.code = s[1];
    f.appendChild(s[4] ? drawing(s[4]) : el('div', 'missing', 'not in the test file'));
    var cap = el('figcaption');
    if (head) cap.appendChild(el('span', 'head', head));
    var file = el('span', 'file', base(data.files[s[0]]) + ', column ' + s[2]);
    file.title = data.files[s[0]];
    cap.appendChild(file);
    if (s[3] >= 0) cap.appendChild(el('span', 'writer', data.writers[s[3]]));
    f.appendChild(cap);
    return f;
  }

  // Draws the samples `list` into `box`: FIRST of them, and a button for the rest.
  function fill(box, list, head) {
    box.textContent = '';
    var grid = el('div', 'samples');
    box.appendChild(grid);
    function draw(from, to) {
      for (var k = from; k < to; ++k) grid.appendChild(figure(list[k], head ? head(list[k]) : ''));
    }
    draw(0, Math.min(FIRST, list.length));
    if (list.length > FIRST) {
      var b = el('button', '', 'Show all ' + list.length);
      b.type = 'button';
      b.addEventListener('click', function () {
        draw(FIRST, list.length);
        b.remove();
      });
      box.appendChild(b);
    }
  }

  function plural(n, one) {
    return n + ' ' + one + (n === 1 ? '' : 's');
  }

  // A cell of a confusion matrix opened: its samples below the maps.
  var opened = null;
  function openCell(rect) {
    var p = Number(rect.closest('svg.heat').dataset.program);
    var t = Number(rect.dataset.t), g = Number(rect.dataset.g);
    var guesses = data.guesses[p], list = [];
    for (var i = 0; i < data.samples.length; ++i) if (data.samples[i][1] === t && guesses[i] === g) list.push(i);
    var view = document.getElementById('cell-view');
    var title = document.getElementById('cell-title');
    title.textContent = data.programs[p] + ': true ' + chr(t) + ', first guess ' + chr(g) + ' (' +
                        plural(list.length, 'sample') + ')';
    fill(document.getElementById('cell-samples'), list, null);
    if (opened) opened.classList.remove('open');
    opened = rect;
    rect.classList.add('open');
    // Opened under the row of maps that holds the cell, so that the reader need not look far:
    // after the last map of that row, measured with the view out of the way.
    view.hidden = true;
    var fig = rect.closest('figure.map'), last = fig;
    for (var n = fig.nextElementSibling; n; n = n.nextElementSibling) {
      if (n.tagName !== 'FIGURE') continue;
      if (n.offsetTop !== fig.offsetTop) break;
      last = n;
    }
    last.after(view);
    view.hidden = false;
    view.scrollIntoView({ block: 'nearest' });
  }
  // A map is one stop for Tab; the arrow keys move to the nearest cell with samples that way,
  // in the same row or column, and that cell becomes the map's stop.
  var STEPS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  function step(rect, dir) {
    var x = Number(rect.getAttribute('x')), y = Number(rect.getAttribute('y')), best = null, far = Infinity;
    rect.closest('svg.heat').querySelectorAll('rect.cell').forEach(function (c) {
      var dx = Number(c.getAttribute('x')) - x, dy = Number(c.getAttribute('y')) - y;
      var along = dx * dir[0] + dy * dir[1], across = dx * dir[1] + dy * dir[0];
      if (across === 0 && along > 0 && along < far) best = c, far = along;
    });
    return best;
  }
  document.querySelectorAll('svg.heat rect.cell').forEach(function (rect) {
    rect.addEventListener('click', function () {
      openCell(rect);
    });
    rect.addEventListener('keydown', function (e) {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        openCell(rect);
      } else if (STEPS[e.key]) {
        e.preventDefault();
        var next = step(rect, STEPS[e.key]);
        if (!next) return;
        rect.tabIndex = -1;
        next.tabIndex = 0;
        next.focus();
      }
    });
  });

  // The contact sheets: each program's confusions as the data lists them.
  document.querySelectorAll('div.sheet').forEach(function (sheet) {
    var p = Number(sheet.dataset.program), s = data.sheets[p];
    s.pairs.forEach(function (q) {
      var box = el('div', 'pair');
      box.appendChild(el('h4', '', chr(q[0]) + ' as ' + chr(q[1]) + ': ' + plural(q[2], 'sample') +
                                   (q[3].length < q[2] ? ', ' + q[3].length + ' shown' : '')));
      var inner = el('div');
      box.appendChild(inner);
      fill(inner, q[3], null);
      sheet.appendChild(box);
    });
    if (s.more_pairs)
      sheet.appendChild(el('p', 'note', plural(s.more_pairs, 'more confusion') + ' (' +
                                        plural(s.more_samples, 'sample') + ') not drawn here: open them from the ' +
                                        'confusion matrix.'));
  });

  // Two programs compared.
  var a = document.getElementById('pair-a'), b = document.getElementById('pair-b');
  function compare() {
    var pa = Number(a.value), pb = Number(b.value);
    var ga = data.guesses[pa], gb = data.guesses[pb], ab = [], ba = [];
    for (var i = 0; i < data.samples.length; ++i) {
      if (ga[i] === -2 || gb[i] === -2) continue;
      var code = data.samples[i][1];
      if (ga[i] === code && gb[i] !== code) ab.push(i);
      if (gb[i] === code && ga[i] !== code) ba.push(i);
    }
    function head(i) {
      return 'true ' + chr(data.samples[i][1]) + '; ' + data.programs[pa] + ': ' + chr(ga[i]) + ', ' +
             data.programs[pb] + ': ' + chr(gb[i]);
    }
    var na = data.programs[pa], nb = data.programs[pb];
    document.getElementById('pair-ab-title').textContent =
        'Right by ' + na + ', wrong by ' + nb + ' (' + plural(ab.length, 'sample') + ')';
    document.getElementById('pair-ba-title').textContent =
        'Right by ' + nb + ', wrong by ' + na + ' (' + plural(ba.length, 'sample') + ')';
    fill(document.getElementById('pair-ab'), ab, head);
    fill(document.getElementById('pair-ba'), ba, head);
  }
  if (a && b) {
    data.programs.forEach(function (name, k) {
      [a, b].forEach(function (s) {
        var o = el('option', '', name);
        o.value = k;
        s.appendChild(o);
      });
    });
    b.value = 1;
    a.addEventListener('change', compare);
    b.addEventListener('change', compare);
    compare();
  }
  document.body.dataset.ready = '1';
})();
