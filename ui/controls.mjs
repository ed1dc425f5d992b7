// Small form controls of the dashboard. Each is built once and brought up to
// date with update(), which leaves the element in place (a slider being
// dragged or a drop-down being open is never replaced under the pointer).

import { keyCaps } from './keys.mjs';
import { el } from './shared.mjs';

function sameList(a, b) {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}

// Accelerator as key caps: kbd elements with the display names.
export function keyCapElements(accelerator) {
  return keyCaps(accelerator).map((key) => el('kbd', {}, key));
}

// Buttons sharing the width, the current value highlighted.
export function segmented({ label, onChoose }) {
  const element = el('div', { class: 'segmented', role: 'group', 'aria-label': label });
  let shown = [];
  let current;
  return {
    element,
    update(options, value) {
      const signature = options.map((option) => `${option.value}\u0000${option.label}`);
      if (!sameList(signature, shown)) {
        shown = signature;
        element.replaceChildren(
          ...options.map((option) =>
            el(
              'button',
              { class: 'segment', 'data-value': option.value, onclick: () => onChoose(option.value) },
              option.label,
            ),
          ),
        );
        current = undefined;
      }
      if (value === current) return;
      current = value;
      for (const button of element.children) {
        button.setAttribute('aria-pressed', String(button.dataset.value === value));
      }
    },
  };
}

// A drop-down over {value, label} options; a null value stands for the
// entry whose value is "" (as "System default" does).
export function dropDown({ id, onChoose }) {
  const element = el('select', { id });
  let shown = [];
  element.addEventListener('change', () => {
    const option = element.selectedOptions[0];
    if (option) onChoose(option.hasAttribute('data-null') ? null : option.value);
  });
  return {
    element,
    update(options, value, { disabled = false } = {}) {
      const signature = options.map((option) => `${option.value}\u0000${option.label}`);
      if (!sameList(signature, shown)) {
        shown = signature;
        element.replaceChildren(
          ...options.map((option) =>
            el(
              'option',
              { value: option.value ?? '', 'data-null': option.value === null },
              option.label,
            ),
          ),
        );
      }
      const wanted = value ?? '';
      if (element.value !== wanted) element.value = wanted;
      element.disabled = disabled;
    },
  };
}

export function checkBox({ label, onChange }) {
  const input = el('input', { type: 'checkbox' });
  input.addEventListener('change', () => onChange(input.checked));
  return {
    element: el('label', { class: 'check' }, input, el('span', {}, label)),
    input,
    update(checked) {
      input.checked = checked;
    },
  };
}

export function slider({ min, max, step, onInput }) {
  const input = el('input', { type: 'range', min, max, step });
  input.addEventListener('input', () => onInput(Number(input.value)));
  return {
    element: input,
    update(value) {
      if (Number(input.value) !== value) input.value = String(value);
    },
  };
}
