#!/usr/bin/env node
// icaljs_peer: ical.js on the comparison input.  ICAL.parse reads the text
// into jCal / jCard arrays; every property of every component (and of the
// components nested in it) is visited and the length of its values added
// up; prints the total.  ical.js implements iCalendar and vCard 3.0/4.0, so
// it throws on much of what older writers produce: the driver then exits
// with 3, which the comparison records as "refused".
import fs from 'node:fs';
import ICAL from 'ical.js';

let properties = 0;

function valueLength(v) {
  if (v == null) return 0;
  if (Array.isArray(v)) return v.reduce((n, x) => n + valueLength(x), 0);
  if (typeof v === 'object') return JSON.stringify(v).length;
  return String(v).length;
}

// A component is [name, properties, subcomponents]; a property is
// [name, parameters, type, value...].
function walk(component) {
  let total = 0;
  for (const prop of component[1]) {
    properties++;
    for (let i = 3; i < prop.length; i++) total += valueLength(prop[i]);
  }
  for (const sub of component[2]) total += walk(sub);
  return total;
}

if (process.argv.length !== 3) {
  process.stderr.write('usage: icaljs_peer.mjs FILE\n');
  process.exit(2);
}
const text = fs.readFileSync(process.argv[2], 'utf8');
let parsed;
try {
  parsed = ICAL.parse(text);
} catch (error) {
  process.stderr.write(`refused: ${String(error.message).slice(0, 200)}\n`);
  process.exit(3);
}
// One component comes back as itself, several as a list of them.
if (typeof parsed[0] === 'string') parsed = [parsed];
let total = 0;
for (const component of parsed) total += walk(component);
console.log(`total ${total} objects ${parsed.length} properties ${properties}`);
