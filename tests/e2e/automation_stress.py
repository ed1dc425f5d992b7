"""A long run of dictation and engine restarts while another client reads the
pages' event log through the automation interface every 50 ms, as a test
harness that records everything does. The program must survive every round.

Not part of the test command (it takes minutes); run it by hand:
    tests/e2e/automation_stress.py --binary build/zelvik-deziv \
        --text-window build/tests/tools/deziv_text_window --rounds 45"""

import argparse
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dictation_e2e  # noqa: E402
from dictation_e2e import DictationTest  # noqa: E402
from stand_in import StandInTestCase  # noqa: E402
from x11_session import process_gone, require_free_engine_ports, wait_until  # noqa: E402

ROUNDS = 45
POLL_SECONDS = 0.05


class AutomationStress(DictationTest):
    def test_dictation_and_engine_restarts_under_event_log_polling(self):
        driver = self.start_program()
        self.configure(driver, mode="toggle", output="paste")
        self.arm(driver)
        # The dashboard on the screen gets the level events too, and its log
        # grows with them.
        self.assertEqual(driver.invoke("show_dashboard"), {"ok": None})
        self.open_target()
        program = driver.program_pid()

        stop = threading.Event()
        polls = [0]
        failures = []

        def poll():
            while not stop.is_set():
                try:
                    driver.execute("return window.dezivEventLog;")
                    polls[0] += 1
                except Exception as error:  # the program may be gone
                    failures.append(repr(error))
                    return
                time.sleep(POLL_SECONDS)

        poller = threading.Thread(target=poll, daemon=True)
        poller.start()
        self.addCleanup(poller.join, 10)
        self.addCleanup(stop.set)

        expected = ""
        for round_number in range(1, ROUNDS + 1):
            self.dictate_with_toggle(driver, "Hello world")
            expected += "Hello world."
            self.wait_received(expected)
            self.assertEqual(driver.invoke("stop_engine"), {"ok": None})
            self.assertEqual(driver.invoke("start_engine", {"modelId": "base.en"}), {"ok": None})
            self.assertEqual(driver.invoke("start_listening"), {"ok": None})
            self.assertFalse(process_gone(program), f"the program died in round {round_number}")
            self.assertFalse(failures, f"round {round_number}: {failures}")
            size = len(driver.execute("return JSON.stringify(window.dezivEventLog);"))
            print(f"round {round_number}: {polls[0]} polls, log of {size} bytes", file=sys.stderr,
                  flush=True)
        wait_until(lambda: polls[0] > 0, what="a poll")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--text-window", required=True)
    parser.add_argument("--pulse-dir", default=os.environ.get("DEZIV_PULSE_DIR"))
    parser.add_argument("--rounds", type=int, default=ROUNDS)
    options, rest = parser.parse_known_args()
    dictation_e2e.BINARY = os.path.realpath(options.binary)
    dictation_e2e.TEXT_WINDOW = os.path.realpath(options.text_window)
    ROUNDS = options.rounds
    StandInTestCase.pulse_dir = options.pulse_dir
    require_free_engine_ports()
    unittest.main(argv=[sys.argv[0]] + rest)
