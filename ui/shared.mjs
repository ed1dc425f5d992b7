// What both pages share: the way into the program, their own window, and the
// animated level meter.
//
//   invoke(name, args)  -> Promise of the command's JSON result; rejects with
//                          the command's error text.
//   listen(name, fn)    -> calls fn({event, payload}) for each event of that
//                          name; returns a function that stops it.
//   appWindow.minimize() / .close() / .show() / .startDrag()
//                       -> the page's own window (close only hides it).
//   LevelMeter          -> the bar meter of the widget and the status bar.
//   isShown()           -> whether the page is on screen now.
//
// Elements marked data-drag-region move the window when dragged with the
// left button; controls inside them stay clickable.

import { errorText } from './format.mjs';
import {
  barShapes,
  barTarget,
  easeToward,
  gradientColour,
  SETTLED,
  START_HEIGHT,
  targetsAreSteady,
} from './meter-math.mjs';

const channel = window.webkit?.messageHandlers?.deziv;
const listeners = new Map();


// Answers arrive as JSON texts so that every value keeps its exact form.
function post(message) {
  if (!channel) return Promise.reject('the program is not reachable from this page');
  return channel.postMessage(message).then(
    (text) => (typeof text === 'string' ? JSON.parse(text) : null),
    (error) => {
      throw errorText(error);
    },
  );
}

// The moment the page first knows the dictation state, from the status
// command's answer or a status event, as a performance mark: scripts/bench
// reads it to time the program's start-up.
let firstStatusMarked = false;
function markFirstStatus() {
  if (firstStatusMarked) return;
  firstStatusMarked = true;
  performance.mark('deziv-first-status');
}

export function invoke(name, args) {
  const answer = post({ cmd: String(name), args: args === undefined ? {} : args });
  if (name === 'status') answer.then(markFirstStatus, () => {});
  return answer;
}

export function listen(name, handler) {
  const key = String(name);
  if (!listeners.has(key)) listeners.set(key, new Set());
  // A wrapper per call, so the same handler listening twice stops separately.
  const entry = (event) => handler(event);
  listeners.get(key).add(entry);
  return function unlisten() {
    const set = listeners.get(key);
    if (set) set.delete(entry);
  };
}

// Under WebDriver every event is also kept, oldest first, for the tests to
// read; a user's page keeps none (level events alone arrive 12 times a second).
const eventLog = navigator.webdriver ? [] : null;

// Called by the program with the event name and its payload as a JSON text.
function dispatch(name, payloadText) {
  let payload;
  try {
    payload = JSON.parse(payloadText);
  } catch (error) {
    console.error('unreadable event payload for', name, error);
    return;
  }
  if (eventLog) eventLog.push({ event: name, payload });
  if (name === 'voice://status') markFirstStatus();
  const set = listeners.get(name);
  if (!set) return;
  for (const handler of Array.from(set)) {
    try {
      handler({ event: name, payload });
    } catch (error) {
      console.error('event handler for', name, 'failed:', error);
    }
  }
}

export const appWindow = Object.freeze({
  minimize: () => post({ window: 'minimize' }),
  close: () => post({ window: 'close' }),
  show: () => post({ window: 'show' }),
  startDrag: () => post({ window: 'startDrag' }),
});

Object.defineProperty(window, '__dezivDispatch', {
  value: dispatch,
  writable: false,
  configurable: false,
});
Object.defineProperty(window, 'deziv', {
  value: Object.freeze({ invoke, listen, window: appWindow }),
  writable: false,
  configurable: false,
});
if (eventLog) Object.defineProperty(window, 'dezivEventLog', { value: eventLog });

// A page that is not on screen starts no animations or transitions (the
// stylesheets stop them under data-shown="false"). WebKit draws no frames
// for a hidden page, and there the memory of each animation that a style
// change started and ended stayed taken: the hidden dashboard grew by about
// 0.1 MB with every recording, for as long as the program ran.
export function isShown() {
  return document.visibilityState === 'visible';
}
function markShown() {
  document.documentElement.dataset.shown = String(isShown());
}
document.addEventListener('visibilitychange', markShown);
markShown();

// The window manager takes the pointer once a drag starts, so the drag waits
// for the pointer to move a few pixels with the button down: a click or a
// double-click on a drag region stays with the page.
const DRAG_THRESHOLD_PX = 4;
const interactive = 'button, input, select, textarea, a, [data-no-drag]';
let pressedAt = null;
document.addEventListener('mousedown', (event) => {
  pressedAt = null;
  if (event.button !== 0 || event.detail !== 1) return;
  const target = event.target instanceof Element ? event.target : null;
  if (!target || !target.closest('[data-drag-region]') || target.closest(interactive)) return;
  pressedAt = { x: event.screenX, y: event.screenY };
});
document.addEventListener('mousemove', (event) => {
  if (!pressedAt) return;
  if ((event.buttons & 1) === 0) {
    pressedAt = null;
    return;
  }
  const distance = Math.hypot(event.screenX - pressedAt.x, event.screenY - pressedAt.y);
  if (distance < DRAG_THRESHOLD_PX) return;
  pressedAt = null;
  appWindow.startDrag().catch(() => {});
});
document.addEventListener('mouseup', () => {
  pressedAt = null;
});

// A small element builder for the pages' DOM code: el('div', {class: 'x'},
// child, 'text', ...). Attributes set to null, undefined or false are left out.
export function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === null || value === undefined || value === false) continue;
    if (name.startsWith('on') && typeof value === 'function') {
      node.addEventListener(name.slice(2), value);
    } else {
      node.setAttribute(name, value === true ? '' : String(value));
    }
  }
  node.append(...children.flat().filter((child) => child !== null && child !== undefined));
  return node;
}

// The animated bar meter. Each frame every bar eases toward a height that
// follows the level (while active) with its own wobble, or rests (while not).
// When nothing would move any more the frame loop stops; a new level or
// active value starts it again, so an idle page does not repaint.
export class LevelMeter {
  constructor({ bars = 5, gradient = false, className = '', title = null } = {}) {
    this.element = el('div', { class: `meter ${className}`.trim(), title });
    this.level = 0;
    this.active = false;
    this.gradient = gradient;
    this.frame = null;
    this.setBars(bars);
  }

  setBars(count) {
    if (this.shapes && this.shapes.length === count) return;
    this.shapes = barShapes(count);
    this.heights = this.shapes.map(() => START_HEIGHT);
    this.drawn = this.shapes.map(() => '');
    this.barElements = this.shapes.map((_, i) =>
      el('span', {
        class: 'bar',
        style: this.gradient ? `background: ${gradientColour(i, count)}` : null,
      }),
    );
    this.element.replaceChildren(...this.barElements);
    this.draw();
    this.stop();
    this.wake();
  }

  update(level, active) {
    if (level === this.level && active === this.active) return;
    this.level = level;
    this.active = active;
    this.wake();
  }

  remove() {
    this.stop();
    this.element.remove();
  }

  wake() {
    if (this.frame === null && !this.settled(performance.now() / 1000)) {
      this.frame = requestAnimationFrame((time) => this.tick(time));
    }
  }

  stop() {
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
  }

  settled(seconds) {
    if (!targetsAreSteady(this.shapes, this.level, this.active)) return false;
    return this.shapes.every(
      (shape, i) =>
        Math.abs(this.heights[i] - barTarget(shape, this.level, this.active, seconds)) < SETTLED,
    );
  }

  tick(time) {
    this.frame = null;
    const seconds = time / 1000;
    this.shapes.forEach((shape, i) => {
      this.heights[i] = easeToward(
        this.heights[i],
        barTarget(shape, this.level, this.active, seconds),
      );
    });
    if (this.settled(seconds)) {
      this.shapes.forEach((shape, i) => {
        this.heights[i] = barTarget(shape, this.level, this.active, seconds);
      });
      this.draw();
      return;
    }
    this.draw();
    this.frame = requestAnimationFrame((next) => this.tick(next));
  }

  draw() {
    this.heights.forEach((height, i) => {
      const scale = height.toFixed(3);
      if (this.drawn[i] === scale) return;
      this.drawn[i] = scale;
      this.barElements[i].style.transform = `scaleY(${scale})`;
    });
  }
}
