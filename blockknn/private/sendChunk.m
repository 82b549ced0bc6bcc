function [ok, state] = sendChunk(conn, key, piece, part, tag, last)
% Sends chunk PIECE of X (PART, a range of its columns) to be kept on the
% server under KEY_PIECE, and asks for an answer tagged TAG once the server
% holds it. After the LAST chunk the server joins the chunks into X under KEY.
  ok = false;
  state = 'closed';
  if ~connectionOpen(conn)
    return;
  end
  try
    quietly(@() reval(sprintf('setappdata(0, ''%s_%d'', precv(sockets(1)));', key, piece), conn));
    quietly(@() psend(part, conn));
    if last
      quietly(@() reval(sprintf(['blockknn_parts = cell(1, %d); ', ...
                                 'for blockknn_i = 1:%d, blockknn_name = sprintf(''%s_%%d'', blockknn_i); ', ...
                                 'blockknn_parts{blockknn_i} = getappdata(0, blockknn_name); ', ...
                                 'rmappdata(0, blockknn_name); end; ', ...
                                 'setappdata(0, ''%s'', horzcat(blockknn_parts{:})); ', ...
                                 'clear blockknn_parts blockknn_i blockknn_name;'], ...
                                piece, piece, key, key), conn));
    end
    quietly(@() rfeval(@(t) {t}, tag, 1, [], conn));
    ok = true;
    state = '';
  catch failure
    state = failureState(conn, failure);
  end
end
