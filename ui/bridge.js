// The pages' only way into the program, shared by both pages.
//
//   deziv.invoke(name, args)  -> Promise of the command's JSON result; rejects
//                                with the command's error text.
//   deziv.listen(name, fn)    -> calls fn({event, payload}) for each event of
//                                that name; returns a function that stops it.
//   deziv.window.minimize() / .close() / .show() / .startDrag()
//                             -> the page's own window (close only hides it).
//
// Elements marked data-drag-region move the window when dragged with the
// left button; controls inside them stay clickable.
(function () {
  'use strict';

  const channel =
    window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.deziv;
  const listeners = new Map();

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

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

  function invoke(name, args) {
    return post({ cmd: String(name), args: args === undefined ? {} : args });
  }

  function listen(name, handler) {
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

  // Called by the program with the event name and its payload as a JSON text.
  function dispatch(name, payloadText) {
    const set = listeners.get(name);
    if (!set || set.size === 0) return;
    let payload;
    try {
      payload = JSON.parse(payloadText);
    } catch (error) {
      console.error('unreadable event payload for', name, error);
      return;
    }
    for (const handler of Array.from(set)) {
      try {
        handler({ event: name, payload: payload });
      } catch (error) {
        console.error('event handler for', name, 'failed:', error);
      }
    }
  }

  const windowOperations = Object.freeze({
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
    value: Object.freeze({ invoke: invoke, listen: listen, window: windowOperations }),
    writable: false,
    configurable: false,
  });

  const interactive = 'button, input, select, textarea, a, [data-no-drag]';
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.detail !== 1) return;
    const target = event.target instanceof Element ? event.target : null;
    if (!target || !target.closest('[data-drag-region]') || target.closest(interactive)) return;
    windowOperations.startDrag().catch(() => {});
  });
})();
