"""The contact's sink rate through the real plugin in the stand-in, held
against the truth the stand-in tells of its own flight, at 10 to 240 frames a
second, flared and sinking steadily onto the runway, flown through the contact
or paused on the contact's own frame. The flare is held off to the last feet
(--late-flare), so that the sink still eases by 300 fpm a second as the wheels
touch: a rate read a fraction of a frame late is read wrong. The stand-in's tyres take the aircraft
in from the touch on, as a real gear's do, so the contact frame's height is
below the height of the touch by what they took over the rest of that frame."""
import sys
import unittest

import test_touchdown
from test_touchdown import Run

# Feet per minute the record may be off the truth, by frame rate.
BOUNDS = {10: 15.0, 20: 10.0, 30: 5.0, 60: 5.0, 144: 5.0, 240: 5.0}
ROWS = []


class ContactRate(unittest.TestCase):
    def test_the_rate_is_the_arrivals_at_every_frame_rate_flared_or_steady_paused_or_not(self):
        touch = {True: test_touchdown.touch_at("--late-flare"), False: test_touchdown.touch_at("--no-flare")}
        for fps, bound in BOUNDS.items():
            for flared in (True, False):
                for paused in (False, True):
                    case = f"{fps} fps, {'flared' if flared else 'steady'}, {'paused contact frame' if paused else 'flown through'}"
                    with self.subTest(case):
                        # At time factor 1 each frame is one frame period of
                        # flight, so the start places the touch 0.05 of a
                        # frame after a frame begins: the contact frame comes
                        # most of a frame after the touch, the tyres having
                        # taken most of a frame's sink.
                        # 10 s before it the aircraft is above 50 ft: armed.
                        options = ["--fps", fps, "--start-at", f"{touch[flared] - 10.0 - 0.05 / fps:.4f}"]
                        options.append("--late-flare" if flared else "--no-flare")
                        if paused:
                            options += ["--pause-at-contact", 0.5]
                        run = Run(*options)

                        # The rate is the record's from the contact on.
                        async def scenario(run, host):
                            await run.wait(lambda m: m["touchdown_count"] == 1, 40, "the landing")

                        run.play(scenario)
                        [truth] = run.truths("landing")
                        record = run.latest()
                        ROWS.append((case, truth["fpm"], record["touchdown_fpm"], bound))
                        if paused:
                            self.assertIn("paused on the landing's first frame on the ground", run.told())
                        self.assertEqual(record["touchdown_count"], 1, record)
                        self.assertLessEqual(abs(record["touchdown_fpm"] - truth["fpm"]), bound, (record, truth))


if __name__ == "__main__":
    test_touchdown.SIMHOST, test_touchdown.PLUGIN = sys.argv[1], sys.argv[2]
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    print("\ncase | true fpm | reported fpm | bound", file=sys.stderr)
    for case, true_fpm, told, bound in ROWS:
        print(f"{case} | {true_fpm:.1f} | {told} | {bound:g}", file=sys.stderr)
    sys.exit(0 if result.wasSuccessful() else 1)
