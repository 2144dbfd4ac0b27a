// Prints the records of an ADIF file as NAME=value lines, a blank line after
// each, as an independent ADIF parser reads them.
// Usage: node read_adif.js PARSER_MODULE FILE
const { AdifParser } = require(process.argv[2]);
const text = require('fs').readFileSync(process.argv[3], 'latin1');
for (const record of AdifParser.parseAdi(text).records) {
  for (const [name, value] of Object.entries(record)) console.log(`${name.toUpperCase()}=${value}`);
  console.log('');
}
