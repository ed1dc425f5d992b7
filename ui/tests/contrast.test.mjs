import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  colour,
  contrastRatio,
  customProperties,
  declared,
  flatten,
  stylesheet,
} from './palette.mjs';

// WCAG 2.1: 4.5:1 for text (no text on the pages is large enough for 3:1),
// 3:1 for what identifies a control (its outline, the focus ring) and for
// icons and dots that carry meaning.
const TEXT = 4.5;
const NON_TEXT = 3;

// Each case: [what, foreground, background layers topmost first, minimum].
// Colours are CSS texts or custom property names of the sheet; a
// translucent foreground is seen over the background it lies on.
function checkPairs(sheetName, cases) {
  const css = stylesheet(sheetName);
  const properties = customProperties(css);
  const failures = [];
  for (const [what, foreground, layers, minimum] of cases) {
    const background = flatten(layers.map((layer) => colour(layer, properties)));
    const seen = flatten([colour(foreground, properties), background]);
    const ratio = contrastRatio(seen, background);
    if (ratio < minimum) failures.push(`${what}: ${ratio.toFixed(2)}:1, needs ${minimum}:1`);
  }
  assert.deepEqual(failures, [], `${sheetName}:\n${failures.join('\n')}`);
}

test('the dashboard text reads on every surface it is drawn on', () => {
  const css = stylesheet('dashboard.css');
  const banner = declared(css, '.banner', 'background');
  const capturing = declared(css, '.hotkey-capture.capturing', 'background');
  const cases = [];
  for (const surface of ['--bg', '--raised', '--card']) {
    for (const text of ['--text', '--dim', '--muted']) {
      cases.push([`${text} on ${surface}`, text, [surface], TEXT]);
    }
  }
  cases.push(
    // The status pill's text takes its tone's colour.
    ...['--off', '--idle', '--live', '--busy', '--rec'].map((tone) => [
      `pill text in ${tone}`, tone, ['--raised'], TEXT,
    ]),
    ['"Copied"', declared(css, '.copied', 'color'), ['--card'], TEXT],
    ['hotkey refusal', declared(css, '.hotkey-refusal', 'color'), ['--card'], TEXT],
    ['phrase error', declared(css, '.unsent-error', 'color'), ['--card'], TEXT],
    ['model card failure', declared(css, '.model-state .failure', 'color'), ['--card'], TEXT],
    ['link button', declared(css, 'button.link-button', 'color'), ['--card'], TEXT],
    ['banner text', declared(css, '.banner', 'color'), [banner, '--bg'], TEXT],
    ['"Open settings →"', declared(css, '.setup-link', 'color'), [banner, '--bg'], TEXT],
    ['banner code', declared(css, '.banner code', 'color'),
      [declared(css, '.banner code', 'background'), banner, '--bg'], TEXT],
    ['chosen segment', declared(css, ".segment[aria-pressed='true']", 'color'),
      [declared(css, ".segment[aria-pressed='true']", 'background')], TEXT],
    ['primary button', declared(css, 'button.primary', 'color'),
      [declared(css, 'button.primary', 'background')], TEXT],
    ['capturing hotkey', declared(css, '.hotkey-capture.capturing', 'color'),
      [capturing, '--raised'], TEXT],
    ['"Esc to cancel"', declared(css, '.hotkey-capture.capturing .muted', 'color'),
      [capturing, '--raised'], TEXT],
  );
  checkPairs('dashboard.css', cases);
});

test('the dashboard controls and the focus ring stand out from their surroundings', () => {
  const css = stylesheet('dashboard.css');
  const controlBorders = [
    '.status-pill', 'button.small', '.segmented', '.power', '.mic', 'select', '.text-input',
  ].map((selector) => [selector, declared(css, selector, 'border')]);
  const ring = declared(css, 'button:focus-visible', 'outline');
  const cases = [];
  for (const surface of ['--bg', '--raised', '--card']) {
    for (const [selector, border] of controlBorders) {
      cases.push([`${selector} border on ${surface}`, border, [surface], NON_TEXT]);
    }
    cases.push([`focus ring on ${surface}`, ring, [surface], NON_TEXT]);
  }
  cases.push(
    ['the microphone button ready', declared(css, ".mic[data-state='ready']", 'border-color'),
      ['--card'], NON_TEXT],
    ['the microphone button recording',
      declared(css, ".mic[data-state='recording']", 'border-color'), ['--card'], NON_TEXT],
    ['the power button on', declared(css, ".power[data-on='true']", 'border-color'), ['--card'],
      NON_TEXT],
    ['a primary button', declared(css, 'button.primary', 'background'), ['--card'], NON_TEXT],
    ['the chosen segment', declared(css, ".segment[aria-pressed='true']", 'background'),
      ['--raised'], NON_TEXT],
    ['the settings button pressed', declared(css, "#settings-button[aria-pressed='true']", 'color'),
      [declared(css, "#settings-button[aria-pressed='true']", 'background')], NON_TEXT],
  );
  checkPairs('dashboard.css', cases);
});

test('the widget text and tone dots read on the pill over a light or a dark desktop', () => {
  const cases = [];
  for (const desktop of ['#000', '#fff']) {
    cases.push([`text over ${desktop}`, '--text', ['--pill', desktop], TEXT]);
    for (const tone of ['--off', '--idle', '--live', '--busy', '--rec', '--error']) {
      cases.push([`${tone} dot over ${desktop}`, tone, ['--pill', desktop], NON_TEXT]);
    }
  }
  checkPairs('overlay.css', cases);
});

test('the contrast maths follows WCAG', () => {
  const ratio = (a, b) => contrastRatio(colour(a), colour(b));
  assert.equal(ratio('#000', '#fff'), 21);
  assert.equal(ratio('#777', '#777'), 1);
  // Known pairs: #767676 is the lightest grey with 4.5:1 on white.
  assert.ok(ratio('#767676', '#fff') >= 4.5);
  assert.ok(ratio('#777777', '#fff') < 4.5);
  assert.equal(ratio('#fff', '#000'), ratio('#000', '#fff'));
  assert.deepEqual(flatten([colour('rgba(255, 255, 255, 0.5)'), colour('#000')]),
    { r: 127.5, g: 127.5, b: 127.5, a: 1 });
  const properties = customProperties(':root {\n  --a: #102030;\n  --b: var(--a);\n}');
  assert.deepEqual(colour('var(--b)', properties), { r: 16, g: 32, b: 48, a: 1 });
  assert.throws(() => colour('--missing', properties), /no custom property --missing/);
});

test('animations stop when the desktop asks for less motion', () => {
  for (const name of ['dashboard.css', 'overlay.css']) {
    const css = stylesheet(name);
    assert.match(css, /animation:/, `${name} animates something`);
    const reduced = /@media \(prefers-reduced-motion: reduce\) \{([\s\S]*?\})\s*\}/.exec(css);
    assert.ok(reduced, `${name} has a reduced-motion block`);
    assert.match(reduced[1], /^\s*\*,[^{]*\{[^}]*animation: none !important;[^}]*\}/,
      `${name} stops every animation under reduced motion`);
    assert.match(reduced[1], /transition: none !important;/, `${name} stops transitions`);
  }
});
