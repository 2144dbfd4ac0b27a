#!/usr/bin/python3
"""bench/hscw_conditions.py CONDITION SEED LPM OUT

One 30 s receive period under one of the conditions a 2 m receiver meets
(CONDITIONS below), with the partner's pings drawn as ../shared/hscw/gen.py
draws them and the truth JSON in gen.py's format, so that score.py and
ideal.py read it. Writes OUT_RATE.wav (what the receiver hears), OUT_genie_RATE.wav
(the same without what the genie is told of: the carriers, spikes, the other
station and the AGC; filters, echo, drift and offsets stay), OUT.json (the
truth) and OUT.expected (the tone and speed the receiver is told to expect).
"""
import json
import math
import os
import sys
import wave

import numpy as np

HSCW = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                    'shared', 'hscw')
sys.path.insert(0, HSCW)
from gen import MORSE, NOISE_PSD, keying_events, key_waveform, ping_envelope  # noqa: E402

CONDITIONS = {
    'control': 'the same pings and noise, nothing else',
    'carrier60': 'a steady carrier 60 Hz from the tone at 0 dB',
    'birdie': 'a carrier 250 or 400 Hz from the tone at +20 dB',
    'qrn10': 'QRN: 10 spikes/s of 0.1-0.4 ms, 20-40 dB over the noise',
    'qrn35': 'QRN: 3 spikes/s at +35 dB',
    'agc': 'AGC pumped by 3 spikes/s',
    'keyer200': 'a second station 200 Hz up keying steadily at +10 dB',
    'pings200': 'a second station\'s pings 200 Hz up at 0.6x the speed',
    'below300': 'the tone 300 Hz below the expected one',
    'above300': 'the tone 300 Hz above the expected one',
    'cwfilter': 'a 500 Hz CW filter centred 200 Hz off the tone',
    'slow30': 'the sender 30 % slower than agreed',
    'gaps27': 'a keyer of 2.7-dot letter and 5.7-dot word gaps (Vexlo\'s own)',
    'mix': 'SSB filter, AGC, 48 kHz, offset <= 150 Hz, drift, echo, 3 spikes/s, '
           'a second station\'s pings, speed error <= 5 %, exchange texts',
}
MESSAGE = 'OH2XX DL1YY 26 26 OH2XX DL1YY'
# Texts of a meteor-scatter exchange, from the call to the final rogers.
EXCHANGES = ['CQ OH2XX OH2XX', 'OH2XX DL1YY DL1YY OH2XX', 'DL1YY OH2XX 26 26 DL1YY OH2XX',
             'OH2XX DL1YY R27 R27 OH2XX DL1YY', 'DL1YY OH2XX RRR RRR DL1YY', 'OH2XX DL1YY 73 73',
             'CQ SM5ABC SM5ABC', 'SM5ABC G4XYZ 37 37 SM5ABC G4XYZ', 'G4XYZ SM5ABC R26 R26 G4XYZ']
OTHER_MESSAGE = 'CQ PA3QRP PA3QRP'
DURATION = 30.0
NPINGS = 12
SNR = (-5.0, 20.0)
LENGTH = (0.05, 1.0)


def keying_with_gaps(msg, t0, dot, total, letter_gap, word_gap):
    """gen.py's keying_events with other letter and word gaps, in dots."""
    out, t, word = [], t0, 0
    while t < total:
        for w in msg.upper().split():
            for ci, c in enumerate(w):
                marks = []
                for ei, e in enumerate(MORSE[c]):
                    marks.append((t, t + (dot if e == '.' else 3 * dot)))
                    t = marks[-1][1] + (dot if ei < len(MORSE[c]) - 1 else 0)
                out.append((c, marks[0][0], marks[-1][1], marks, word))
                if ci < len(w) - 1:
                    t += letter_gap * dot
            t += word_gap * dot
            word += 1
            if t >= total:
                break
    return out


def ping_windows(rng, count, min_gap=0.3):
    """Non-overlapping ping windows, each a dict gen.py's way."""
    pings, tries = [], 0
    while len(pings) < count and tries < 20000:
        tries += 1
        rise = float(rng.uniform(0.001, 0.005))
        length = float(math.exp(rng.uniform(math.log(LENGTH[0]), math.log(LENGTH[1]))))
        tau = max((length - rise) / math.log(10.0), 1e-4)
        length = rise + tau * math.log(10.0)
        start = float(rng.uniform(0.5, DURATION - 0.5 - length))
        end = start + length
        if any(not (end + min_gap < q['start'] or start > q['end'] + min_gap) for q in pings):
            continue
        pings.append(dict(start=start, end=end, rise=rise, hold=0.0, tau=tau, length=length,
                          peak_snr_db=float(rng.uniform(*SNR)), phase=float(rng.uniform(0, 2 * np.pi))))
    return pings


def describe_pings(pings, events):
    """The truth of each ping as gen.py writes it: onset and the characters fully inside."""
    pings.sort(key=lambda p: p['start'])
    mark_on = np.array([m[0] for ev in events for m in ev[3]])
    mark_off = np.array([m[1] for ev in events for m in ev[3]])
    for i, p in enumerate(pings):
        p['id'] = i
        j = int(np.searchsorted(mark_off, p['start'], side='right'))
        p['onset'] = max(p['start'], float(mark_on[j])) if j < len(mark_on) else p['start']
        if p['onset'] >= p['end']:
            p['onset'] = p['start']
        inside = [ev for ev in events if ev[1] >= p['start'] and ev[2] <= p['end']]
        text, previous_word = '', None
        for c, _, _, _, w in inside:
            if previous_word is not None and w != previous_word:
                text += ' '
            text += c
            previous_word = w
        p['chars'] = text
        p['chars_nospace'] = text.replace(' ', '')
        p['char_times'] = [[round(ev[1], 6), round(ev[2], 6)] for ev in inside]


def keyed_pings(t, fs, pings, key, tone, echo=None):
    """The tone keyed by `key` inside the pings' envelopes; an echo adds a later, weaker copy."""
    x = np.zeros_like(t)
    n2500 = NOISE_PSD * 2500.0
    for p in pings:
        paths = [(0.0, 1.0)] + ([(p['echo_delay_s'], p['echo_gain'])] if echo else [])
        for delay, gain in paths:
            i0 = int((p['start'] + delay) * fs)
            i1 = min(int(math.ceil((p['end'] + delay) * fs)) + 1, len(t))
            tt = t[i0:i1]
            amp = gain * math.sqrt(2.0 * n2500 * 10 ** (p['peak_snr_db'] / 10.0))
            f = tone + p['doppler_hz'] + p['drift_hz_s'] * (tt - delay - p['start'])
            phase = p['phase'] + delay * 7.0 + 2 * np.pi * np.cumsum(f) / fs
            x[i0:i1] += amp * ping_envelope(tt - delay, p) * key[i0 - int(delay * fs):i1 - int(delay * fs)] * np.sin(phase)
    return x


def carrier(t, hz, snr_db, phase):
    return math.sqrt(2.0 * NOISE_PSD * 2500.0 * 10 ** (snr_db / 10.0)) * np.sin(2 * np.pi * hz * t + phase)


def spikes(rng, fs, n, rate, level_db):
    """Impulses of 0.1-0.4 ms, `level_db` (lo, hi) over the noise's rms, at Poisson times."""
    x = np.zeros(n)
    sigma = math.sqrt(NOISE_PSD * fs / 2.0)
    times = []
    t = float(rng.exponential(1.0 / rate))
    while t < n / fs:
        width = float(rng.uniform(0.0001, 0.0004))
        level = float(rng.uniform(*level_db))
        i0, m = int(t * fs), max(1, int(round(width * fs)))
        shape = np.sin(np.pi * (np.arange(m) + 0.5) / m)  # a short half-sine: broadband, one sign
        x[i0:i0 + m] += (1 if rng.uniform() < 0.5 else -1) * 10 ** (level / 20.0) * sigma * shape[:n - i0]
        times.append((t, level))
        t += float(rng.exponential(1.0 / rate))
    return x, times


def agc_gain(fs, n, spike_times, rng):
    """A receiver's AGC: each spike pulls the gain down at once by 10-30 dB, which
    comes back over 0.2-0.5 s."""
    gain_db = np.zeros(n)
    for t, level in spike_times:
        i0 = int(t * fs)
        drop = float(np.clip(level - 10.0 + rng.uniform(-5, 5), 10.0, 30.0))
        tau = float(rng.uniform(0.2, 0.5))
        m = min(n - i0, int(5 * tau * fs))
        gain_db[i0:i0 + m] = np.minimum(gain_db[i0:i0 + m], -drop * np.exp(-np.arange(m) / (tau * fs)))
    return 10 ** (gain_db / 20.0)


def band_filter(x, fs, low_hz, high_hz, order):
    """A zero-phase Butterworth-shaped band-pass, applied in the frequency domain."""
    f = np.fft.rfftfreq(len(x), 1.0 / fs)
    centre, half = (low_hz + high_hz) / 2, (high_hz - low_hz) / 2
    response = 1 / np.sqrt(1 + ((f - centre) / half) ** (2 * order))
    return np.fft.irfft(np.fft.rfft(x) * response, len(x))


def write_wav(name, fs, x):
    y = np.clip(np.round(x), -32768, 32767).astype('<i2')
    with wave.open(name, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(fs)
        w.writeframes(y.tobytes())


def make_period(condition, seed, lpm, out):
    rng = np.random.default_rng(seed)
    mix = condition == 'mix'
    fs = 48000 if mix else 8000
    tone = float(rng.uniform(800, 1000))
    sender_lpm = lpm * (0.7 if condition == 'slow30' else float(rng.uniform(0.95, 1.05)) if mix else 1.0)
    msg = EXCHANGES[int(rng.integers(len(EXCHANGES)))] if mix else MESSAGE
    dot = 6.0 / sender_lpm
    tx_t0 = float(rng.uniform(0.0, 0.2))
    events = (keying_with_gaps(msg, tx_t0, dot, DURATION, 2.7, 5.7) if condition == 'gaps27'
              else keying_events(msg, tx_t0, dot, DURATION))
    other_pings = condition in ('pings200', 'mix')
    windows = ping_windows(rng, 2 * NPINGS if other_pings else NPINGS)
    rng.shuffle(windows)
    pings, others = windows[:NPINGS], windows[NPINGS:]
    for p in pings + others:
        p['doppler_hz'] = float(rng.uniform(-30, 30))
        p['drift_hz_s'] = float(rng.uniform(-20, 20)) if mix else 0.0
        p['echo_delay_s'] = float(rng.uniform(0.002, 0.01))
        p['echo_gain'] = 10 ** (float(rng.uniform(-15, -6)) / 20.0)
    describe_pings(pings, events)

    n = int(round(DURATION * fs))
    t = np.arange(n) / fs
    noise = np.random.default_rng([seed, fs]).normal(0.0, math.sqrt(NOISE_PSD * fs / 2.0), n)
    wanted = noise + keyed_pings(t, fs, pings, key_waveform(events, fs, n, dot, 0.15), tone, echo=mix)
    unwanted = np.zeros(n)
    gain = np.ones(n)
    side = 1 if rng.uniform() < 0.5 else -1
    if condition == 'carrier60':
        unwanted += carrier(t, tone + side * 60, 0.0, float(rng.uniform(0, 2 * np.pi)))
    elif condition == 'birdie':
        unwanted += carrier(t, tone + side * (250 if rng.uniform() < 0.5 else 400), 20.0,
                            float(rng.uniform(0, 2 * np.pi)))
    elif condition in ('qrn10', 'qrn35'):
        unwanted += spikes(rng, fs, n, *((10, (20, 40)) if condition == 'qrn10' else (3, (35, 35))))[0]
    elif condition == 'agc':
        x, times = spikes(rng, fs, n, 3, (20, 40))
        unwanted += x
        gain = agc_gain(fs, n, times, rng)
    elif condition == 'keyer200':
        other_dot = 6.0 / (lpm * 0.8)
        key = key_waveform(keying_events(OTHER_MESSAGE, 0.05, other_dot, DURATION), fs, n, other_dot, 0.15)
        unwanted += key * carrier(t, tone + 200, 10.0, float(rng.uniform(0, 2 * np.pi)))
    if other_pings:
        other_tone = tone + (200 if not mix else side * float(rng.uniform(150, 300)))
        other_dot = 6.0 / (lpm * (0.6 if not mix else float(rng.uniform(0.6, 1.4))))
        key = key_waveform(keying_events(OTHER_MESSAGE, 0.1, other_dot, DURATION), fs, n, other_dot, 0.15)
        unwanted += keyed_pings(t, fs, others, key, other_tone)
    if mix:
        x, times = spikes(rng, fs, n, 3, (20, 40))
        unwanted += x
        gain = agc_gain(fs, n, times, rng)

    heard = (wanted + unwanted) * gain
    told = wanted
    if condition == 'cwfilter':
        centre = tone + side * 200
        heard = band_filter(heard, fs, centre - 250, centre + 250, 4)
        told = band_filter(told, fs, centre - 250, centre + 250, 4)
    if mix:
        heard = band_filter(heard, fs, 300, 2700, 6)
        told = band_filter(told, fs, 300, 2700, 6)
    write_wav(f'{out}_{fs}.wav', fs, heard)
    write_wav(f'{out}_genie_{fs}.wav', fs, told)

    expected_tone = tone + {'below300': 300, 'above300': -300}.get(condition, 0)
    if mix:
        expected_tone = tone + float(rng.uniform(-150, 150))
    truth = dict(format='hscw-bench-truth-1', seed=seed, condition=condition,
                 args=dict(edge=0.15, lpm=sender_lpm), files={str(fs): os.path.basename(f'{out}_{fs}.wav')},
                 duration=DURATION, lpm=sender_lpm, dot_s=dot, tone_hz=tone, tx_t0=tx_t0, msg=msg,
                 pings=pings)
    with open(out + '.json', 'w') as f:
        json.dump(truth, f, indent=1)
    with open(out + '.expected', 'w') as f:
        json.dump(dict(rate=fs, tone_hz=expected_tone, lpm=lpm), f)


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in CONDITIONS:
        raise SystemExit(__doc__ + '\nconditions: ' + ', '.join(CONDITIONS))
    make_period(sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4])


if __name__ == '__main__':
    main()
