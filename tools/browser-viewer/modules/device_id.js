// Machine IDs: 9 digits whose last is the Luhn check digit of the first 8.
import { digitsOnly } from './bytes.js';

function luhnCheckDigit(digits) {
  let sum = 0;
  for (let position = 0; position < digits.length; ++position) {
    const digit = Number(digits[digits.length - 1 - position]);
    sum += position % 2 === 0 ? (digit >= 5 ? 2 * digit - 9 : 2 * digit) : digit;
  }
  return (10 - (sum % 10)) % 10;
}

export function isValidDeviceID(text) {
  const digits = digitsOnly(text);
  return digits.length === 9 && String(luhnCheckDigit(digits.slice(0, 8))) === digits[8];
}
