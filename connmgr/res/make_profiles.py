#!/usr/bin/env python3
"""Writes Profiles.db, the built-in operator table (resource PROFILES_DB), from
the mobile-broadband-provider-info database.

One row per network id: "MCC+MNC,APN,user name,password" with LF line ends,
8-bit text. The key is the MCC followed by the MNC as the database writes it
(two digits give a 5-digit key, three a 6-digit one). The APN is the network's
first one for internet use (an APN without a usage counts as internet). A
network id seen before keeps its first row; rows whose fields would hold a
comma, a line break or a character outside ASCII are left out.

The program looks a SIM up by the first five digits of its IMSI, then by the
first six, so a 5-digit key that begins a 6-digit one would hide it (a few
networks are listed both with a 2-digit MNC and with 3-digit ones). Such a
5-digit key with a 6-digit one of other content is dropped (the network code
of that country has three digits); otherwise its 6-digit rows say the same as
it and are dropped as redundant.

Usage: make_profiles.py [serviceproviders.xml] [Profiles.db]
"""
import sys
import xml.etree.ElementTree as ET

SOURCE = "/usr/share/mobile-broadband-provider-info/serviceproviders.xml"


def internet_apn(gsm):
    for apn in gsm.findall("apn"):
        usages = [u.get("type") for u in apn.findall("usage")]
        if not usages or "internet" in usages:
            return apn
    return None


def clean(text):
    text = (text or "").strip()
    if any(c in text for c in ",\r\n") or any(ord(c) > 126 or ord(c) < 32 for c in text):
        return None
    return text


def unshadowed(rows):
    """Rows without a 5-digit key that begins a 6-digit key of other content."""
    by_key = {row.split(",", 1)[0]: row.split(",", 1)[1] for row in rows}
    longer = [key for key in by_key if len(key) == 6 and key[:5] in by_key]
    drop = {key[:5] for key in longer if by_key[key] != by_key[key[:5]]}
    drop |= {key for key in longer if key[:5] not in drop}
    return [row for row in rows if row.split(",", 1)[0] not in drop]


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else SOURCE
    target = sys.argv[2] if len(sys.argv) > 2 else "Profiles.db"
    rows, seen = [], set()
    for provider in ET.parse(source).getroot().iter("provider"):
        gsm = provider.find("gsm")
        if gsm is None:
            continue
        apn = internet_apn(gsm)
        if apn is None:
            continue
        fields = [clean(apn.get("value")), clean(apn.findtext("username")), clean(apn.findtext("password"))]
        if None in fields or not fields[0]:
            continue
        for network in gsm.findall("network-id"):
            mcc, mnc = network.get("mcc", ""), network.get("mnc", "")
            key = mcc + mnc
            if not (mcc.isdigit() and mnc.isdigit() and len(mcc) == 3 and len(mnc) in (2, 3)) or key in seen:
                continue
            seen.add(key)
            rows.append(",".join([key] + fields))
    rows = unshadowed(rows)
    rows.sort()
    with open(target, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
