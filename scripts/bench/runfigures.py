"""Reads the figures of a benchmark's runs: the files <work>/run-<n>.txt, one "name value" line a
figure (other lines are passed over)."""

import statistics


def read_runs(work, runs):
    """Each figure's values over the runs 1..runs, by name, in the order they first appear."""
    figures = {}
    for run in range(1, runs + 1):
        for line in open(f"{work}/run-{run}.txt"):
            name, _, value = line.strip().partition(" ")
            try:
                number = float(value)
            except ValueError:
                continue
            figures.setdefault(name, []).append(number)
    return figures


def medians(figures):
    """The median of each figure's values."""
    return {name: statistics.median(values) for name, values in figures.items()}
