// The pages' colours as their stylesheets define them, and the contrast of
// one colour on another by WCAG 2.1's relative luminance, for the tests.

import { readFileSync } from 'node:fs';

export function stylesheet(name) {
  return readFileSync(new URL(`../${name}`, import.meta.url), 'utf8');
}

// The custom properties of the sheet's :root rules, by name ("--text").
export function customProperties(css) {
  const properties = new Map();
  for (const [, body] of css.matchAll(/(?:^|\})\s*:root\s*\{([^}]*)\}/g)) {
    for (const [, name, value] of body.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) {
      properties.set(name, value.trim());
    }
  }
  return properties;
}

// {r, g, b, a} with channels 0-255 and alpha 0-1, from "#rgb", "#rrggbb",
// "rgb(...)", "rgba(...)" or "var(--name)" of `properties`.
export function colour(text, properties = new Map()) {
  const value = text.trim();
  const variable = /^var\((--[\w-]+)\)$/.exec(value);
  if (variable) {
    if (!properties.has(variable[1])) throw new Error(`no custom property ${variable[1]}`);
    return colour(properties.get(variable[1]), properties);
  }
  if (value.startsWith('--')) return colour(`var(${value})`, properties);
  let hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(value)?.[1];
  if (hex) {
    if (hex.length === 3) hex = [...hex].map((digit) => digit + digit).join('');
    const [r, g, b] = [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16));
    return { r, g, b, a: 1 };
  }
  const functional = /^rgba?\(([^)]*)\)$/.exec(value);
  if (functional) {
    const [r, g, b, a = 1] = functional[1].split(',').map(Number);
    return { r, g, b, a };
  }
  throw new Error(`not a colour: ${text}`);
}

// What shows of `layers` painted one over the other, the topmost first; the
// bottom one must be opaque.
export function flatten(layers) {
  const [top, ...rest] = layers;
  if (rest.length === 0) {
    if (top.a !== 1) throw new Error('the bottom layer must be opaque');
    return top;
  }
  const under = flatten(rest);
  const mix = (channel) => top[channel] * top.a + under[channel] * (1 - top.a);
  return { r: mix('r'), g: mix('g'), b: mix('b'), a: 1 };
}

function linear(channel) {
  const c = channel / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance({ r, g, b }) {
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

export function contrastRatio(first, second) {
  const [light, dark] = [relativeLuminance(first), relativeLuminance(second)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// The value of `property` in the sheet's rule for exactly `selector`
// (outside @media blocks), or of its colour part for a shorthand such as
// "border: 1px solid var(--border)".
export function declared(css, selector, property) {
  const flat = css.replace(/\/\*[\s\S]*?\*\//g, '');
  for (const [, selectors, body] of flat.matchAll(/([^{}@]+)\{([^{}]*)\}/g)) {
    if (!selectors.split(',').some((one) => one.trim() === selector)) continue;
    for (const [, name, value] of body.matchAll(/([\w-]+)\s*:\s*([^;]+);?/g)) {
      if (name !== property) continue;
      const part = /(var\(--[\w-]+\)|#[0-9a-f]{3,6}\b|rgba?\([^)]*\))/i.exec(value);
      if (part) return part[1];
    }
  }
  throw new Error(`no ${property} colour in the rule for ${selector}`);
}
