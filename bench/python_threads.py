#!/usr/bin/env python3
"""On-demand benchmark of the Python module: four genomes re-predicted in a
row against the same four in four threads (the GIL is released while the
core works), and one trained model predicting the four in four threads.
Prints the wall times and their ratios, measured side by side in one run.

Usage: PYTHONPATH=build/python python3 bench/python_threads.py [ROUNDS]
Needs ../shared/data beside the repository."""

import concurrent.futures
import os
import pathlib
import statistics
import sys
import time

import quillet

DATA = pathlib.Path(__file__).resolve().parent.parent.parent / "shared" / "data"
GENOMES = ["ecol", "hsal", "npha", "ddes"]


def read_fasta(path):
    records, name, parts = {}, None, []
    for line in open(path):
        if line.startswith(">"):
            if name is not None:
                records[name] = "".join(parts)
            name, parts = line[1:].split()[0], []
        else:
            parts.append(line.strip())
    records[name] = "".join(parts)
    return records


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    if not (DATA / "ecol" / "genome.fna").exists():
        sys.exit("bench: %s is missing" % DATA)
    jobs = []
    for name in GENOMES:
        genome = read_fasta(DATA / name / "genome.fna")
        genes = quillet.read_annotation(open(DATA / name / "glimmer3.predict").read())
        jobs.append((genome, genes))
    model = quillet.StartModel().train(*jobs[0])
    pool = concurrent.futures.ThreadPoolExecutor(4)

    def row_repredict():
        return [quillet.repredict(*job) for job in jobs]

    def threads_repredict():
        return list(pool.map(lambda job: quillet.repredict(*job), jobs))

    def row_predict():
        return [model.predict(*job) for job in jobs]

    def threads_predict():
        return list(pool.map(lambda job: model.predict(*job), jobs))

    cases = [("repredict, in a row", row_repredict), ("repredict, 4 threads", threads_repredict),
             ("one model predicts, in a row", row_predict), ("one model predicts, 4 threads", threads_predict)]
    times = {label: [] for label, _ in cases}
    for _ in range(rounds):
        for label, run in cases:
            begin = time.perf_counter()
            run()
            times[label].append(time.perf_counter() - begin)
    print("cores: %d; %d rounds; medians" % (os.cpu_count(), rounds))
    for label, _ in cases:
        print("%-32s %7.2f s" % (label, statistics.median(times[label])))
    for a, b in [(1, 0), (3, 2)]:
        la, lb = cases[a][0], cases[b][0]
        print("%s / %s = %.2f" % (la, lb, statistics.median(times[la]) / statistics.median(times[lb])))


if __name__ == "__main__":
    main()
