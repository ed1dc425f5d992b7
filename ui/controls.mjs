// Small form controls of the dashboard. Each is built once and brought up to
// date with update(), which leaves the element in place (a slider being
// dragged or a drop-down being open is never replaced under the pointer).

import { keyCaps } from './keys.mjs';
import { el } from './shared.mjs';

// Fills `element` with one child per {value, label} option, made by
// `build`, whenever the options differ from those it last got. Returns
// whether it did.
function optionFiller(element, build) {
  let shown = '';
  return (options) => {
    const signature = JSON.stringify(options.map((option) => [option.value, option.label]));
    if (signature === shown) return false;
    shown = signature;
    element.replaceChildren(...options.map(build));
    return true;
  };
}

// Accelerator as key caps: kbd elements with the display names.
export function keyCapElements(accelerator) {
  return keyCaps(accelerator).map((key) => el('kbd', {}, key));
}

// Buttons sharing the width, the current value highlighted (and pressed,
// for assistive technology). `describedBy` names the element of the hint.
export function segmented({ label, onChoose, describedBy = null }) {
  const element = el('div', {
    class: 'segmented',
    role: 'group',
    'aria-label': label,
    'aria-describedby': describedBy,
  });
  const fill = optionFiller(element, (option) =>
    el(
      'button',
      { class: 'segment', 'data-value': option.value, onclick: () => onChoose(option.value) },
      option.label,
    ),
  );
  let current;
  return {
    element,
    update(options, value) {
      if (fill(options)) current = undefined;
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
  const fill = optionFiller(element, (option) =>
    el('option', { value: option.value ?? '', 'data-null': option.value === null }, option.label),
  );
  element.addEventListener('change', () => {
    const option = element.selectedOptions[0];
    if (option) onChoose(option.hasAttribute('data-null') ? null : option.value);
  });
  return {
    element,
    update(options, value, { disabled = false } = {}) {
      fill(options);
      const wanted = value ?? '';
      if (element.value !== wanted) element.value = wanted;
      element.disabled = disabled;
    },
  };
}

// `describedBy` names the element of the hint under it.
export function checkBox({ label, onChange, describedBy = null }) {
  const input = el('input', { type: 'checkbox', 'aria-describedby': describedBy });
  input.addEventListener('change', () => onChange(input.checked));
  return {
    element: el('label', { class: 'check' }, input, el('span', {}, label)),
    input,
    update(checked) {
      input.checked = checked;
    },
  };
}

// A slider over one of the SLIDERS (settings-options.mjs), named by the
// element `labelledBy`; it tells its value as the page shows it.
export function slider({ spec, id, labelledBy, onInput }) {
  const { min, max, step } = spec;
  const input = el('input', { type: 'range', id, min, max, step, 'aria-labelledby': labelledBy });
  input.addEventListener('input', () => onInput(Number(input.value)));
  return {
    element: input,
    update(value) {
      if (Number(input.value) !== value) input.value = String(value);
      const text = spec.valueText(value);
      if (input.getAttribute('aria-valuetext') !== text) input.setAttribute('aria-valuetext', text);
    },
  };
}
