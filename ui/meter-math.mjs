// The numbers behind the level meter: how each bar wobbles, where it heads
// for a level, how it eases there, and its colour along the gradient. No DOM.

// Every bar starts at this height (a fraction of the meter's height).
export const START_HEIGHT = 0.06;
// Where the bars rest while the meter does not follow the level.
export const INACTIVE_HEIGHT = 0.05;
// The lowest an active bar goes, so a silent microphone still shows.
export const ACTIVE_FLOOR = 0.08;
// Each frame a bar covers this share of the way to its target.
export const EASING = 0.3;
// Heights are drawn with three decimals; closer than this is drawn the same.
export const SETTLED = 0.0005;

const GRADIENT_STOPS = [
  [70, 214, 164],
  [245, 185, 74],
  [255, 90, 110],
];

// Frequency (radians per second), phase (radians) and weight of each bar.
// The middle bar weighs 1, the outer ones 0.5, so the meter peaks in the middle.
export function barShapes(count) {
  const shapes = [];
  const mid = (count - 1) / 2;
  for (let i = 0; i < count; i++) {
    let weight = 1;
    if (count > 1) {
      const x = Math.abs(i - mid) / mid;
      weight = 0.5 + 0.5 * (1 - x * x);
    }
    shapes.push({ frequency: 5 + 1.6 * i, phase: 1.7 * i, weight });
  }
  return shapes;
}

function usableLevel(level) {
  return typeof level === 'number' && Number.isFinite(level) ? level : 0;
}

// The height bar `shape` heads for at time `seconds`.
export function barTarget(shape, level, active, seconds) {
  if (!active) return INACTIVE_HEIGHT;
  const wobble = 0.7 + 0.3 * Math.sin(seconds * shape.frequency + shape.phase);
  return Math.max(ACTIVE_FLOOR, Math.min(1, usableLevel(level) * 1.5 * shape.weight * wobble));
}

export function easeToward(height, target) {
  return height + (target - height) * EASING;
}

// True when no bar's target changes with time for these inputs: inactive, or
// a level so low that even the highest wobble stays under the floor. Once the
// bars reach such targets nothing on the meter moves any more.
export function targetsAreSteady(shapes, level, active) {
  if (!active) return true;
  const value = usableLevel(level) * 1.5;
  return shapes.every((shape) => value * shape.weight <= ACTIVE_FLOOR);
}

// "rgb(r, g, b)" for bar i of n along green, amber and red.
export function gradientColour(i, count) {
  const p = count <= 1 ? 0 : (i / (count - 1)) * 2;
  const k = Math.floor(p);
  const k2 = Math.min(k + 1, 2);
  const u = p - k;
  const channel = (c) =>
    Math.round(GRADIENT_STOPS[k][c] + (GRADIENT_STOPS[k2][c] - GRADIENT_STOPS[k][c]) * u);
  return `rgb(${channel(0)}, ${channel(1)}, ${channel(2)})`;
}
