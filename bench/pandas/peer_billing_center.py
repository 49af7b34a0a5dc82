#!/usr/bin/python3
"""The peer we compare against: the same Billing Center reconciliation and write-back,
scripted with pandas the way a newcomer to the shop's data would write it.

Usage: peer_billing_center.py STORE.db BILLING_CENTER.csv

It reads the invoice lines from the fourth on, keeps the 1Z rows, sums each shipment's
charge lines (type O or I), matches every tracking number against the store within
30 days of its pickup date (letter case ignored), writes the billed charge into Cost and
the billed weight into Pounds and Ounces, then adds each adjustment (type A, its amount in the
credit column) to the shipment's cost. Everything runs in one transaction. It prints the counts and the time
each step took on stderr.
"""
import sqlite3
import sys
import time

import numpy as np
import pandas as pd


def money(col):
    text = col.fillna("").str.replace("$", "", regex=False).str.replace(",", "", regex=False)
    negative = text.str.startswith("(")
    value = pd.to_numeric(text.str.strip("()"), errors="coerce").fillna(0.0)
    return np.where(negative, -value, value)


def main(store_path, data_path):
    t0 = time.perf_counter()
    steps = []
    names = list(range(31))
    lines = pd.read_csv(data_path, skiprows=3, header=None, names=names, usecols=[4, 9, 12, 27, 28, 29],
                        dtype=str, encoding="cp1252", keep_default_na=False, on_bad_lines="skip")
    lines.columns = ["track", "weight", "pickup", "charge", "credit", "type"]
    lines = lines[lines["track"].str.startswith("1Z")]
    lines["type"] = lines["type"].str[:1]
    lines["charge"] = money(lines["charge"])
    lines["credit"] = money(lines["credit"])
    lines["weight"] = pd.to_numeric(lines["weight"], errors="coerce").fillna(0.0)
    lines["pickup"] = pd.to_datetime(lines["pickup"], format="%m/%d/%Y", errors="coerce")
    lines["key"] = lines["track"].str.upper()
    steps.append(("read", time.perf_counter() - t0))

    shipments = (lines[lines["type"].isin(["O", "I"])]
                 .groupby("key", sort=False)
                 .agg(charge=("charge", "sum"), weight=("weight", "sum"), pickup=("pickup", "first"))
                 .reset_index())
    adjustments = (lines[lines["type"] == "A"]
                   .groupby("key", sort=False)
                   .agg(adjmnt=("credit", "sum"), pickup=("pickup", "first"))
                   .reset_index())

    db = sqlite3.connect(store_path, isolation_level=None)
    db.execute("BEGIN IMMEDIATE")
    store = pd.read_sql_query("SELECT rowid, TrackingID, DateAdded, Cost FROM Tracking", db)
    store["key"] = store["TrackingID"].str.upper()
    store["added"] = pd.to_datetime(store["DateAdded"], errors="coerce")
    steps.append(("store read", time.perf_counter() - t0))

    def match(frame):
        joined = frame.merge(store, on="key", how="inner")
        low = joined["pickup"] - pd.Timedelta(days=30)
        high = joined["pickup"] + pd.Timedelta(days=30)
        return joined[(joined["added"] >= low) & (joined["added"] <= high)]

    found = match(shipments)
    rows_per = found.groupby("key")["rowid"].transform("count")
    share = (found["charge"] / rows_per).round(4)
    weight = found["weight"] / rows_per
    pounds = np.trunc(weight)
    ounces = np.trunc((weight - pounds) * 16)
    db.executemany("UPDATE Tracking SET Cost = ?, Pounds = ?, Ounces = ? WHERE rowid = ?",
                   zip(share.tolist(), pounds.astype(int).tolist(), ounces.astype(int).tolist(),
                       found["rowid"].tolist()))
    steps.append(("cost update", time.perf_counter() - t0))

    billed = dict(zip(shipments["key"], shipments["charge"]))
    adjusted = match(adjustments)
    base = adjusted["key"].map(billed)
    base = base.fillna(pd.to_numeric(adjusted["Cost"], errors="coerce").fillna(0.0))
    new_cost = (base + adjusted["adjmnt"]).round(4)
    db.executemany("UPDATE Tracking SET Cost = ? WHERE rowid = ?",
                   zip(new_cost.tolist(), adjusted["rowid"].tolist()))
    db.execute("COMMIT")
    steps.append(("adjustments", time.perf_counter() - t0))

    print(f"Trans: {len(lines)}", file=sys.stderr)
    print(f"Shipments: {found['key'].nunique()}", file=sys.stderr)
    print(f"Missing: {len(shipments) - found['key'].nunique()}", file=sys.stderr)
    print(f"Adjmnts: {len(adjustments)}", file=sys.stderr)
    for name, at in steps:
        print(f"{name}: {at:.2f} s", file=sys.stderr)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
