/** What the user has typed into the dialogs' text fields, kept while the page lives. */
export interface DialogTexts {
  connect_nickname: string;
  query_name: string;
  new_nickname: string;
  away_reason: string;
}

export function initial_dialog_texts(): DialogTexts {
  return { connect_nickname: "", query_name: "", new_nickname: "", away_reason: "" };
}
