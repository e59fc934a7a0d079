#!/usr/bin/env node
// vcf_peer: the npm package "vcf" on the comparison input (vCard only).
// Parses every card with vCard.parse, visits every property and adds up the
// length of its value; prints the total.  Exits with 3 when the parser
// refuses the input.
'use strict';
const fs = require('fs');
const vCard = require('vcf');

function valueLength(prop) {
  const v = prop.valueOf();
  if (Array.isArray(v)) return v.reduce((n, s) => n + String(s).length, 0);
  return v == null ? 0 : String(v).length;
}

function main() {
  if (process.argv.length !== 3) {
    process.stderr.write('usage: vcf_peer.js FILE\n');
    process.exit(2);
  }
  const text = fs.readFileSync(process.argv[2], 'utf8');
  let cards;
  try {
    cards = vCard.parse(text);
  } catch (error) {
    process.stderr.write(`refused: ${String(error.message).slice(0, 200)}\n`);
    process.exit(3);
  }
  let total = 0;
  let properties = 0;
  for (const card of cards) {
    for (const name of Object.keys(card.data)) {
      const entry = card.data[name];
      for (const prop of Array.isArray(entry) ? entry : [entry]) {
        properties++;
        total += valueLength(prop);
      }
    }
  }
  console.log(`total ${total} objects ${cards.length} properties ${properties}`);
}

main();
