// SPDX-License-Identifier: MIT
// The tape image: opening (also by a drop), the header's edits, saving as a download.
import { $, core, facts, AskYesNo, Download, ShowContent, ShowMessage, Status } from './page.js';
import { Playing } from './playing.js';
import { OpenRecordings } from './reading.js';

// Writing: open, header, save

const headerFields = [
  ['name', 0],
  ['aadr', 1],
  ['sadr', 2],
];

function ShowHeader(h) {
  $('kind').textContent = h.kind || '...';
  $('name').value = h.fileName;
  $('aadr').value = h.aadr;
  $('eadr').value = h.eadr;
  $('sadr').value = h.sadr;
  $('first-block').value = String(h.firstBlock);
}

function EnableTape() {
  for (const id of ['name', 'aadr', 'eadr', 'sadr', 'first-block', 'save-name', 'save-kind', 'save'])
    $(id).disabled = false;
  $('output').disabled = Playing() !== null;
}

async function OpenTapeImage(file) {
  if (!file) return;
  const checked = core.CheckSize(file.size, file.name);
  if (checked.error) return ShowMessage(checked.error);
  const bytes = new Uint8Array(await file.arrayBuffer());
  const answer = core.Open(file.name, bytes);
  if (answer.error) return ShowMessage(answer.error);
  ShowHeader(answer);
  $('save-name').value = answer.saveName;
  $('save-kind').value = '1';
  EnableTape();
  ShowTapeContent();
  Status(`${file.name} geöffnet: ${answer.kind}, ${answer.blocks === 1 ? '1 Block' : `${answer.blocks} Blöcke`}.`);
  for (const warning of answer.warnings) ShowMessage(warning);
}

// What the opened tape image holds; shown again after a header edit (a new load or
// start address moves the lines).
function ShowTapeContent() {
  $('tape-content').hidden = false;
  ShowContent($('tape-content-title'), $('tape-content-lines'), core.Content($('tape-content-hex').checked));
}
$('tape-content-hex').addEventListener('change', ShowTapeContent);

$('open').addEventListener('click', () => $('open-file').click());
$('open-file').addEventListener('change', (e) => {
  OpenTapeImage(e.target.files[0]);
  e.target.value = '';
});
// The extensions of recordings: dropped anywhere, they are read, never opened as a tape.
const RecordingExtensions = /\.(wav|flac|ogg|oga|mp3|aif|aiff)$/i;

// Drops: a tape image on the tape box (not while the signal plays, as the window refuses
// it), recordings anywhere on the page; the browser never opens a dropped file itself.
function DroppedFiles(e) {
  return [...(e.dataTransfer ? e.dataTransfer.files : [])];
}
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  $('drop').classList.remove('over');
  const files = DroppedFiles(e);
  if (!files.length) return;
  const recordings = files.filter((f) => RecordingExtensions.test(f.name));
  if (recordings.length) {
    if ($('open-recordings').disabled) return ShowMessage('Es wird gerade gelesen oder aufgenommen; die Aufnahmen bitte danach ziehen');
    return OpenRecordings(recordings);
  }
  if (!$('drop').contains(e.target)) return;
  if (Playing()) return ShowMessage('Während der Ausgabe lässt sich kein Bandabbild öffnen');
  OpenTapeImage(files[0]);
});
const drop = $('drop');
drop.addEventListener('dragover', (e) => {
  e.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));

// An edit counts when its field is left (or Enter is pressed), as in the window.
for (const [id, field] of headerFields) {
  $(id).addEventListener('change', () => {
    const answer = core.Edit(field, $(id).value);
    if (answer.error) return ShowMessage(answer.error);
    $('eadr').value = answer.eadr;
    if (field === 1) $('aadr').value = answer.aadr;
    ShowTapeContent();
  });
  $(id).addEventListener('keydown', (e) => {
    if (e.key === 'Enter') $(id).dispatchEvent(new Event('change'));
  });
}

// The volume typed, within its range; null when the field holds no whole number (an
// empty field is no volume 0).
export function Volume() {
  const text = $('volume').value.trim();
  const v = Number(text);
  if (text === '' || !Number.isInteger(v)) return null;
  return Math.min(facts.volumeMax, Math.max(facts.volumeMin, v));
}

export function VolumeMessage() {
  return `Die Lautstärke muss eine ganze Zahl von ${facts.volumeMin} bis ${facts.volumeMax} sein.`;
}

$('save').addEventListener('click', async () => {
  const volume = Volume();
  if (volume === null) return ShowMessage(VolumeMessage());
  const save = (confirmed) =>
    core.Save(Number($('save-kind').value), $('save-name').value, Number($('timing').value), volume, confirmed);
  let answer = save(false);
  if (answer.question) {
    if (!(await AskYesNo(answer.question))) return;
    answer = save(true);
  }
  if (answer.error) return ShowMessage(answer.error);
  Download(core.Out(), answer.name, answer.wav ? 'audio/wav' : 'application/octet-stream');
  Status(`${answer.name} gespeichert (${answer.size} Bytes).`);
});
