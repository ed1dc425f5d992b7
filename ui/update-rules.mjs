// What the About card shows of updates. No DOM.

// The update button: {text, disabled, hidden, primary}. While an install
// runs it stays in view but cannot be pressed again; the program restarts
// when the install succeeds, and a failure gives the button back.
export function updateButtonState({ updateAvailable, updateNote, updateInstalling }) {
  if (updateInstalling) {
    return { text: 'Installing…', disabled: true, hidden: false, primary: true };
  }
  return {
    text: updateAvailable ? 'Install & restart' : 'Check for updates',
    disabled: false,
    // An update the program may not install is the package manager's.
    hidden: updateAvailable && updateNote !== '',
    primary: updateAvailable,
  };
}

// The line beside the button.
export function updateLine({ updateText, updateNote }) {
  return updateNote ? `${updateText}. ${updateNote}` : updateText;
}
