import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  ACTIVE_FLOOR,
  barShapes,
  barTarget,
  easeToward,
  gradientColour,
  INACTIVE_HEIGHT,
  START_HEIGHT,
  targetsAreSteady,
} from '../meter-math.mjs';

// Targets of one bar over two seconds of frames.
function targetsOver(shape, level, active) {
  const values = [];
  for (let frame = 0; frame < 120; frame++) values.push(barTarget(shape, level, active, frame / 60));
  return values;
}

// Where a bar ends up after many frames with fixed inputs.
function settle(shape, level, active) {
  let height = START_HEIGHT;
  for (let frame = 0; frame < 200; frame++) {
    height = easeToward(height, barTarget(shape, level, active, frame / 60));
  }
  return height;
}

test('bar shapes: frequency, phase and a weight that peaks in the middle', () => {
  const five = barShapes(5);
  assert.deepEqual(
    five.map((s) => s.weight),
    [0.5, 0.875, 1, 0.875, 0.5],
  );
  assert.equal(five[2].frequency, 5 + 1.6 * 2);
  assert.equal(five[3].phase, 1.7 * 3);
  assert.deepEqual(barShapes(1), [{ frequency: 5, phase: 0, weight: 1 }]);
  assert.deepEqual(barShapes(2).map((s) => s.weight), [0.5, 0.5]);
});

test('where the bars settle', () => {
  const shapes = barShapes(5);
  for (const [label, level, active, expected] of [
    ['active in silence', 0, true, ACTIVE_FLOOR],
    ['inactive in silence', 0, false, INACTIVE_HEIGHT],
    ['inactive while loud', 1, false, INACTIVE_HEIGHT],
    ['active with no level at all', null, true, ACTIVE_FLOOR],
  ]) {
    for (const shape of shapes) {
      assert.ok(Math.abs(settle(shape, level, active) - expected) < 1e-9, label);
    }
  }
  assert.equal(ACTIVE_FLOOR, 0.08);
  assert.equal(INACTIVE_HEIGHT, 0.05);
});

test('a full level swings the middle bar between 0.6 and 1 and the outer ones between 0.3 and 0.75', () => {
  const [outer, , middle] = barShapes(5);
  const mid = targetsOver(middle, 1, true);
  assert.ok(Math.min(...mid) >= 0.6 - 1e-9 && Math.min(...mid) < 0.62, String(Math.min(...mid)));
  assert.equal(Math.max(...mid), 1);
  const out = targetsOver(outer, 1, true);
  assert.ok(Math.min(...out) >= 0.3 - 1e-9 && Math.min(...out) < 0.31, String(Math.min(...out)));
  assert.ok(Math.max(...out) <= 0.75 + 1e-9 && Math.max(...out) > 0.74, String(Math.max(...out)));
  // Held at the top while the wobble is at least 2/3.
  const time = (Math.PI / 2 - middle.phase) / middle.frequency;
  assert.equal(barTarget(middle, 1, true, time), 1);
});

test('the targets stand still exactly when nothing can move them', () => {
  const shapes = barShapes(5);
  for (const [level, active, steady] of [
    [0, false, true],
    [1, false, true],
    [0, true, true],
    [0.08 / 1.5, true, true],
    [0.06, true, false],
    [0.5, true, false],
  ]) {
    assert.equal(targetsAreSteady(shapes, level, active), steady, `${level} ${active}`);
    const moving = shapes.some((shape) => new Set(targetsOver(shape, level, active)).size > 1);
    assert.equal(moving, !steady, `targets of ${level} ${active}`);
  }
});

test('gradient colours run green, amber, red', () => {
  assert.equal(gradientColour(0, 9), 'rgb(70, 214, 164)');
  assert.equal(gradientColour(4, 9), 'rgb(245, 185, 74)');
  assert.equal(gradientColour(8, 9), 'rgb(255, 90, 110)');
  assert.equal(gradientColour(2, 9), 'rgb(158, 200, 119)');
  assert.equal(gradientColour(0, 1), 'rgb(70, 214, 164)');
});
